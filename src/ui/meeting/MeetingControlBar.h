#pragma once

#include "models/MeetingState.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;

/// The meeting page's row of controls under its content, by meeting state: Start Recording;
/// the clock with Pause and End Meeting; Paused with Resume and End Meeting; a note while the
/// minutes are made; nothing once the meeting is completed. It shows no errors and keeps no
/// state beyond what it is given. Main thread.
class MeetingControlBar : public QWidget
{
    Q_OBJECT
public:
    explicit MeetingControlBar(QWidget *parent = nullptr);

    MeetingState state() const { return m_state; }
    /// Shows the row of `state`.
    void setState(MeetingState state);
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
    QWidget *buildSummarizingRow();
    QPushButton *endButton(QWidget *parent, const QString &objectName);

    MeetingState m_state = MeetingState::idle;
    QStackedWidget *m_rows;
    QLabel *m_clock = nullptr;
};
