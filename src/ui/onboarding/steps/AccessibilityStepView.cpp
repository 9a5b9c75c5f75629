#include "ui/onboarding/steps/AccessibilityStepView.h"

#include "dictation/AppStateManager.h"
#include "services/PermissionsManager.h"
#include "ui/main/pages/PageStyle.h"
#include "ui/onboarding/steps/StepParts.h"

#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

AccessibilityStepView::AccessibilityStepView(AppStateManager &appStateManager, QWidget *parent)
    : StepView(u"hand.raised.fill"_s, u"Enable Accessibility"_s,
               u"Murmelquill needs accessibility access to detect your hotkey and inject transcribed text into the "
               u"active app."_s,
               parent),
      m_appStateManager(appStateManager), m_isGranted(PermissionsManager::isAccessibilityGranted())
{
    auto *status = new QWidget(this);
    status->setObjectName(u"status"_s);
    auto *layout = new QVBoxLayout(status);
    layout->setContentsMargins(0, 0, 0, 0);
    m_granted = StepParts::successLabel(u"granted"_s, u"Accessibility Enabled"_s, status);
    m_waiting = StepParts::waitingColumn(
        u"waiting"_s, u"Waiting for permission to be granted in your desktop's settings..."_s, status);
    m_grant = StepParts::prominentButton(u"grantAccess"_s, u"Grant Access"_s, status);
    for (QWidget *item : {m_granted, m_waiting, static_cast<QWidget *>(m_grant)})
        layout->addWidget(item, 0, Qt::AlignHCenter);
    addItem(status);
    updateStatus();

    m_pollTimer.setInterval(pollInterval);
    connect(&m_pollTimer, &QTimer::timeout, this, &AccessibilityStepView::pollTick);
    connect(m_grant, &QPushButton::clicked, this, &AccessibilityStepView::grantAccess);
}

void AccessibilityStepView::showEvent(QShowEvent *event)
{
    StepView::showEvent(event);
    if (!m_isGranted) {
        startPolling();
    } else if (isFirstAppearance()) {
        // Held already (reached by Back, or granted while an earlier step was shown): without
        // a report the wizard would wait here for ever.
        QTimer::singleShot(0, this, &AccessibilityStepView::finish);
    }
}

void AccessibilityStepView::hideEvent(QHideEvent *event)
{
    stopPolling();
    StepView::hideEvent(event);
}

void AccessibilityStepView::grantAccess()
{
    PermissionsManager::enableAccessibility();
    PermissionsManager::openAccessibilitySettings();
    m_requested = true;
    updateStatus();
    startPolling();
}

void AccessibilityStepView::startPolling()
{
    m_pollTimer.start();
}

void AccessibilityStepView::stopPolling()
{
    m_pollTimer.stop();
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
    setSymbolColor(m_isGranted ? PageStyle::green() : QApplication::palette().color(QPalette::Highlight));
    m_granted->setVisible(m_isGranted);
    m_waiting->setVisible(!m_isGranted && m_requested);
    m_grant->setVisible(!m_isGranted && !m_requested);
}
