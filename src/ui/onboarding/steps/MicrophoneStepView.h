#pragma once

#include "ui/onboarding/steps/StepView.h"

#include <QCoroTask>
#include <QTimer>

class QPushButton;

/// The wizard's microphone step: a sound server with a usable capture source. "Allow
/// Microphone" asks the server afresh; when that finds none, the step tells the user to set one
/// up and polls once a second until a microphone is there. A step created with a microphone
/// already there reports completion once, after it is first shown. Main thread.
class MicrophoneStepView : public StepView
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds pollInterval{1000};

    explicit MicrophoneStepView(QWidget *parent = nullptr);

    bool isAuthorized() const { return m_isAuthorized; }
    bool isDenied() const { return m_isDenied; }
    bool isRequested() const { return m_requested; }
    bool isPolling() const { return m_pollTimer.isActive(); }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void allowMicrophone();
    QCoro::Task<void> requestMicrophone();
    void openSettings();
    void requestAnswered(bool authorized);
    void startPolling();
    void pollTick();
    void updateStatus();

    bool m_isAuthorized;
    bool m_isDenied;
    bool m_requested = false;
    QTimer m_pollTimer;
    QWidget *m_authorized;
    QWidget *m_denied;
    QWidget *m_waiting;
    QPushButton *m_allow;
};
