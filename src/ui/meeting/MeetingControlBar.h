#pragma once

#include "models/MeetingState.h"

#include <QWidget>
#include <functional>

class MeetingSessionManager;
class QLabel;
class QPushButton;
class QStackedWidget;

/// The meeting page's row of controls under its content, by meeting state: Start Recording;
/// the clock with Pause and End Meeting; Paused with Resume and End Meeting; a note while the
/// minutes are made; nothing once the meeting is completed. It shows no errors and keeps no
/// state beyond what it is given. The keyboard stays in the bar as its rows change: on the
/// first button of the row shown, or on the bar itself while the row has none to press.
/// Main thread.
class MeetingControlBar : public QWidget
{
    Q_OBJECT
public:
    using Action = std::function<void()>;

    /// A bar that shows what it is given and only announces the buttons.
    explicit MeetingControlBar(QWidget *parent = nullptr);
    /// A bar that follows the manager's state and its recorder's clock: Pause and Resume act
    /// on the manager, Start Recording runs `onStart` (and waits while the start runs) and End
    /// Meeting `onEnd`.
    MeetingControlBar(MeetingSessionManager &sessionManager, Action onStart, Action onEnd, QWidget *parent = nullptr);

    MeetingState state() const { return m_state; }
    /// Shows the row of `state`.
    void setState(MeetingState state);
    /// Start Recording can be pressed (not while a start runs).
    void setStartEnabled(bool enabled);
    /// Puts the keyboard on the first button of the row shown, unless it is on one of its
    /// buttons already; on the bar itself when the row has none.
    void keepKeyboard();
    /// The recorded seconds, pauses excluded, shown by the clock while recording.
    void setElapsedTime(double seconds);
    QString clockText() const;

Q_SIGNALS:
    void startRequested();
    void pauseRequested();
    void resumeRequested();
    /// From either End Meeting button.
    void endRequested();

private:
    QWidget *buildIdleRow();
    QWidget *buildRecordingRow();
    QWidget *buildPausedRow();
    /// The row of a running meeting: `mark` and `status` side by side, then `action` (which
    /// announces `actionSignal`) and an End Meeting button named `endName`.
    QWidget *buildRunningRow(const QString &groupName, QWidget *mark, QLabel *status, QPushButton *action,
                             void (MeetingControlBar::*actionSignal)(), const QString &endName);
    QWidget *buildSummarizingRow();
    QPushButton *endButton(QWidget *parent, const QString &objectName);

    MeetingState m_state = MeetingState::idle;
    QStackedWidget *m_rows;
    QLabel *m_clock = nullptr;
    QPushButton *m_start = nullptr;
};
