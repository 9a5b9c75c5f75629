#include "ui/onboarding/steps/AccessibilityStepView.h"

#include "dictation/AppStateManager.h"
#include "foundation/FileLogger.h"
#include "services/OnboardingManager.h"
#include "services/PermissionsManager.h"
#include "ui/common/PageStyle.h"
#include "ui/onboarding/steps/StepParts.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

using namespace Qt::StringLiterals;

AccessibilityStepView::AccessibilityStepView(AppStateManager &appStateManager, QWidget *parent)
    : PermissionStepView(
          u"hand.raised.fill"_s, u"Enable Accessibility"_s,
          u"Murmelquill needs accessibility access to detect your hotkey and inject transcribed text into the "_s
          u"active app."_s,
          parent),
      m_appStateManager(appStateManager), m_isGranted(PermissionsManager::isAccessibilityGranted())
{
    QWidget *status = StepParts::column(u"status"_s, 12, this);
    m_granted = StepParts::successLabel(u"granted"_s, u"Accessibility Enabled"_s, status);
    m_waiting = StepParts::waitingColumn(
        u"waiting"_s, u"Waiting for permission to be granted in your desktop's settings..."_s, status);
    m_noSettingsToolText = new QLabel(
        u"No accessibility settings program is installed here (GNOME Settings or KDE System Settings)."_s, status);
    m_noSettingsToolText->setObjectName(u"noSettingsTool"_s);
    PageStyle::makeCaption(m_noSettingsToolText);
    PageStyle::setTextColor(m_noSettingsToolText, PageStyle::red());
    m_noSettingsToolText->setAlignment(Qt::AlignCenter);
    StepParts::wrapAt(m_noSettingsToolText, 320);
    m_grant = StepParts::prominentButton(u"grantAccess"_s, u"Grant Access"_s, status);
    m_continue = StepParts::button(u"continueWithout"_s, u"Continue without accessibility"_s, status);
    StepParts::addCentred(status, {m_granted, m_waiting, m_noSettingsToolText, m_grant, m_continue});
    addItem(status);
    updateStatus();

    connect(m_grant, &QPushButton::clicked, this, [this] { grantAccess(); });
    connect(m_continue, &QPushButton::clicked, this, &AccessibilityStepView::continueWithout);
}

void AccessibilityStepView::showEvent(QShowEvent *event)
{
    PermissionStepView::showEvent(event);
    if (!m_isGranted) {
        startPolling();
    } else if (isFirstAppearance()) {
        // Held already (reached by Back, or granted while an earlier step was shown): the key
        // watch starts now, and without a report the wizard would wait here for ever.
        m_appStateManager.restartHotkeyMonitor();
        reportDoneOnAppearing();
    }
}

QCoro::Task<void> AccessibilityStepView::grantAccess()
{
    const QPointer<AccessibilityStepView> self(this);
    m_requested = true;
    updateStatus();
    startPolling();
    const bool switched = co_await PermissionsManager::enableAccessibility();
    if (!self)
        co_return;
    const bool opened = PermissionsManager::openAccessibilitySettings();
    // Nothing else can grant it then: the step says so instead of waiting in silence.
    m_noSettingsTool = !switched && !opened;
    updateStatus();
}

void AccessibilityStepView::pollTick()
{
    check();
}

QCoro::Task<void> AccessibilityStepView::check()
{
    // One question at a time: a bus that is slow to answer is not asked again meanwhile.
    if (m_checking || m_isGranted)
        co_return;
    const QPointer<AccessibilityStepView> self(this);
    m_checking = true;
    const bool granted = co_await PermissionsManager::checkAccessibility();
    if (!self)
        co_return;
    m_checking = false;
    if (!granted || m_isGranted)
        co_return;
    stopPolling();
    m_isGranted = true;
    updateStatus();
    finish();
}

void AccessibilityStepView::continueWithout()
{
    OnboardingManager::passStep(OnboardingStep::accessibility);
    Log::info(u"[Onboarding] Continuing without accessibility"_s);
    Q_EMIT completed();
}

void AccessibilityStepView::finish()
{
    // The key watch starts at launch only when access is held; it runs from now on.
    m_appStateManager.restartHotkeyMonitor();
    Q_EMIT completed();
}

void AccessibilityStepView::updateStatus()
{
    // Grant Access gives way to the waiting note, and so does the keyboard: Qt would hand it on
    // to "Continue without accessibility", which the next press would choose.
    const bool keyboardHere = window()->focusWidget() == m_grant;
    showHeld(m_isGranted);
    m_granted->setVisible(m_isGranted);
    m_waiting->setVisible(!m_isGranted && m_requested);
    if (keyboardHere && m_waiting->isVisibleTo(this))
        m_waiting->setFocus(Qt::OtherFocusReason);
    m_noSettingsToolText->setVisible(!m_isGranted && m_noSettingsTool);
    m_grant->setVisible(!m_isGranted && !m_requested);
    m_continue->setVisible(!m_isGranted);
}
