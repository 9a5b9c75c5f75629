#pragma once

#include "ui/onboarding/steps/PermissionStepView.h"

#include <QCoroTask>

class AppStateManager;
class QLabel;
class QPushButton;

/// The wizard's accessibility step: X11 with XInput2 and XTest, and AT-SPI switched on.
/// "Grant Access" switches AT-SPI on and opens the desktop's accessibility settings; a 1 s poll
/// runs while the step is on screen and access is missing, and when it sees access granted it
/// restarts the key watch and reports completion. The bus is asked without blocking. "Continue
/// without accessibility" goes on and keeps the wizard from coming back for it. A step created
/// with access already held restarts the key watch and reports once, after it is first shown.
/// Main thread.
class AccessibilityStepView : public PermissionStepView
{
    Q_OBJECT
public:
    explicit AccessibilityStepView(AppStateManager &appStateManager, QWidget *parent = nullptr);

    bool isGranted() const { return m_isGranted; }
    bool isRequested() const { return m_requested; }

protected:
    void showEvent(QShowEvent *event) override;
    void pollTick() override;

private:
    QCoro::Task<void> grantAccess();
    QCoro::Task<void> check();
    void continueWithout();
    /// Access is held: the key watch starts afresh and the wizard hears of it.
    void finish();
    void updateStatus();

    AppStateManager &m_appStateManager;
    bool m_isGranted;
    bool m_requested = false;
    bool m_checking = false;
    bool m_noSettingsTool = false;
    QWidget *m_granted;
    QWidget *m_waiting;
    QLabel *m_noSettingsToolText;
    QPushButton *m_grant;
    QPushButton *m_continue;
};
