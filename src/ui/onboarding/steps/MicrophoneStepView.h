#pragma once

#include "ui/onboarding/steps/PermissionStepView.h"

#include <QCoroTask>

class QPushButton;

/// The wizard's microphone step: a sound server with a usable capture source. "Allow
/// Microphone" asks the server afresh; when that finds none, the step tells the user to set one
/// up and polls once a second until a microphone is there. A step created with a microphone
/// already there reports completion once, after it is first shown. Main thread.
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
    void requestAnswered(bool authorized);
    void updateStatus();

    bool m_isAuthorized;
    bool m_isDenied;
    bool m_requested = false;
    QWidget *m_authorized;
    QWidget *m_denied;
    QWidget *m_waiting;
    QPushButton *m_allow;
};
