#pragma once

#include "models/MeetingState.h"
#include "platform/RunningApplication.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class MeetingControlBar;
class MeetingSessionManager;
class OpeningComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class SegmentedPicker;
class TranscriptListView;

/// The settings window's Meeting page: what is recorded (the microphone, one running
/// application or all of them) and how it is transcribed, name hints for the batch
/// transcription, the control bar, the transcript while a meeting runs, the minutes at its
/// end with Copy, Open Folder and New Meeting. Everything about the meeting lives in the
/// session manager, which the page observes and drives; the page keeps only the offered
/// applications and the one chosen among them. Built anew each time the page is selected.
/// Main thread.
class MeetingView : public QWidget
{
    Q_OBJECT
public:
    explicit MeetingView(MeetingSessionManager &sessionManager, QWidget *parent = nullptr);

    /// The applications the App picker offers, in the desktop's order.
    const QList<RunningApplication> &availableApps() const { return m_availableApps; }
    /// The App picker's choice; none is "All Apps".
    const std::optional<QString> &selectedAppBundleID() const { return m_selectedAppBundleID; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildTopBar();
    QWidget *buildIdleView();
    QWidget *buildSummarizingView();
    QWidget *buildCompletedBar();

    /// Lays the page out for the manager's state.
    void refresh();
    void refreshSource();
    void refreshErrorMessage();
    void refreshSummary();
    void refreshAppPicker();
    void refreshTranscribeAgain();
    /// The meetings that keep audio which was not transcribed, offered in the ready state.
    void refreshKeptMeetings();

    void chooseSource(const QString &tag);
    void chooseApp(int index);
    void applySystemAudio();
    void detectAndSetAudioSource();
    void proposeMeetingApp(const QString &bundleID);
    void followRunningApps();
    void loadAvailableApps();
    void copyToClipboard();
    void openInFinder();
    void newMeeting();

    MeetingSessionManager &m_manager;
    QList<RunningApplication> m_availableApps;
    std::optional<QString> m_selectedAppBundleID;
    /// The state the page was last laid out for.
    std::optional<MeetingState> m_laidOut;
    /// The person chose a source or an application on this visit: no proposal replaces it.
    bool m_sourceChosen = false;

    QWidget *m_topBar = nullptr;
    QWidget *m_topDivider = nullptr;
    SegmentedPicker *m_sourcePicker = nullptr;
    QWidget *m_appRow = nullptr;
    OpeningComboBox *m_appPicker = nullptr;
    SegmentedPicker *m_modePicker = nullptr;
    QWidget *m_hintsRow = nullptr;
    QLineEdit *m_hints = nullptr;
    QStackedWidget *m_content = nullptr;
    QWidget *m_idleView = nullptr;
    QLabel *m_errorMessage = nullptr;
    QLabel *m_information = nullptr;
    QWidget *m_keptMeetings = nullptr;
    TranscriptListView *m_transcript = nullptr;
    QWidget *m_summarizingView = nullptr;
    QWidget *m_summaryView = nullptr;
    MeetingControlBar *m_controlBar = nullptr;
    QWidget *m_completedBar = nullptr;
    QPushButton *m_transcribeAgain = nullptr;
    QWidget *m_transcribingAgain = nullptr;
};
