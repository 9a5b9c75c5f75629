#include "ui/onboarding/steps/AccessibilityStepView.h"

#include "dictation/AppStateManager.h"
#include "services/PermissionsManager.h"
#include "ui/onboarding/steps/StepParts.h"

#include <QPushButton>

using namespace Qt::StringLiterals;

AccessibilityStepView::AccessibilityStepView(AppStateManager &appStateManager, QWidget *parent)
    : PermissionStepView(
          u"hand.raised.fill"_s, u"Enable Accessibility"_s,
          u"Murmelquill needs accessibility access to detect your hotkey and inject transcribed text into the "
          u"active app."_s,
          parent),
      m_appStateManager(appStateManager), m_isGranted(PermissionsManager::isAccessibilityGranted())
{
    QWidget *status = StepParts::column(u"status"_s, 0, this);
    m_granted = StepParts::successLabel(u"granted"_s, u"Accessibility Enabled"_s, status);
    m_waiting = StepParts::waitingColumn(
        u"waiting"_s, u"Waiting for permission to be granted in your desktop's settings..."_s, status);
    m_grant = StepParts::prominentButton(u"grantAccess"_s, u"Grant Access"_s, status);
    StepParts::addCentred(status, {m_granted, m_waiting, m_grant});
    addItem(status);
    updateStatus();

    connect(m_grant, &QPushButton::clicked, this, &AccessibilityStepView::grantAccess);
}

void AccessibilityStepView::showEvent(QShowEvent *event)
{
    PermissionStepView::showEvent(event);
    if (!m_isGranted) {
        startPolling();
    } else if (isFirstAppearance()) {
        // Held already (reached by Back, or granted while an earlier step was shown): without
        // a report the wizard would wait here for ever.
        QTimer::singleShot(0, this, &AccessibilityStepView::finish);
    }
}

void AccessibilityStepView::grantAccess()
{
    PermissionsManager::enableAccessibility();
    PermissionsManager::openAccessibilitySettings();
    m_requested = true;
    updateStatus();
    startPolling();
}

void AccessibilityStepView::pollTick()
{
    if (!PermissionsManager::isAccessibilityGranted())
        return;
    stopPolling();
    m_isGranted = true;
    updateStatus();
    finish();
}

void AccessibilityStepView::finish()
{
    // The key watch starts at launch only when access is held; it runs from now on.
    m_appStateManager.restartHotkeyMonitor();
    Q_EMIT completed();
}

void AccessibilityStepView::updateStatus()
{
    showHeld(m_isGranted);
    m_granted->setVisible(m_isGranted);
    m_waiting->setVisible(!m_isGranted && m_requested);
    m_grant->setVisible(!m_isGranted && !m_requested);
}
