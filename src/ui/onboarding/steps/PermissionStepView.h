#pragma once

#include "ui/onboarding/steps/StepView.h"

#include <QTimer>
#include <chrono>

/// What the permission steps share: a 1 s poll that runs only while the step is on screen (at
/// most one at a time), and a symbol that turns green once the permission is held. Main thread.
class PermissionStepView : public StepView
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds pollInterval{1000};

    bool isPolling() const { return m_pollTimer.isActive(); }

protected:
    PermissionStepView(const QString &symbol, const QString &title, const QString &explanation, QWidget *parent);

    /// Starts the poll afresh: a running one is replaced.
    void startPolling();
    void stopPolling();
    /// Once a second while polling.
    virtual void pollTick() = 0;
    void showHeld(bool held);
    void hideEvent(QHideEvent *event) override;

private:
    QTimer m_pollTimer;
};
