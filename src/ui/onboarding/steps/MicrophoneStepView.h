#pragma once

#include "platform/AudioServerProbe.h"
#include "ui/onboarding/steps/PermissionStepView.h"

#include <QCoroTask>

class QLabel;
class QPushButton;

/// The wizard's microphone step: a sound server with a usable capture source. While it is on
/// screen and there is none, it says why (no sound server, or no microphone on it, in the
/// dictation's own words) and watches the server once a second, so a microphone that turns up
/// later passes the step without a click. "Allow Microphone" asks the server afresh; "Continue
/// without a microphone" goes on and keeps the wizard from coming back for it. A step created
/// with a microphone already there reports completion once, after it is first shown. Main thread.
class MicrophoneStepView : public PermissionStepView
{
    Q_OBJECT
public:
    explicit MicrophoneStepView(QWidget *parent = nullptr);

    bool isAuthorized() const { return m_isAuthorized; }
    bool isDenied() const { return m_isDenied; }
    bool isRequested() const { return m_requested; }

protected:
    void showEvent(QShowEvent *event) override;
    void pollTick() override;

private:
    void allowMicrophone();
    QCoro::Task<void> requestMicrophone();
    void openSettings();
    void continueWithout();
    void requestAnswered(bool authorized);
    /// Reads the server's state again.
    void look();
    void updateStatus();

    AudioServerState m_server;
    bool m_isAuthorized;
    bool m_isDenied;
    bool m_requested = false;
    bool m_noSettingsTool = false;
    QWidget *m_authorized;
    QWidget *m_denied;
    QLabel *m_deniedTitle;
    QLabel *m_deniedText;
    QPushButton *m_openSettings;
    QLabel *m_noSettingsToolText;
    QWidget *m_waiting;
    QPushButton *m_allow;
    QPushButton *m_continue;
};
