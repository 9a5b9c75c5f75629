// The Meeting page over a session manager put into each state by the test: what it shows by
// state, the source it picks when it appears, the choices a person makes on it, the minutes'
// actions, and a screenshot of every state.
#include "MockHttpServer.h"
#include "PageDriver.h"
#include "Screenshot.h"
#include "TestMain.h"

#include "foundation/FileLogger.h"
#include "foundation/Settings.h"
#include "meeting/BatchSegmentTranscriber.h"
#include "meeting/MeetingAudioFiles.h"
#include "meeting/MeetingSessionManager.h"
#include "meeting/MeetingTranscriptStore.h"
#include "meeting/StreamingAudioRecorder.h"
#include "platform/Backends.h"
#include "platform/fake/FakeMeetingAudioCapture.h"
#include "platform/fake/FakeMonotonicClock.h"
#include "platform/fake/FakeRunningApplications.h"
#include "services/KeychainService.h"
#include "ui/common/ButtonKeys.h"
#include "ui/common/ComboBoxAccessible.h"
#include "ui/common/PageStyle.h"
#include "ui/meeting/MeetingControlBar.h"
#include "ui/meeting/MeetingSummaryView.h"
#include "ui/meeting/MeetingView.h"
#include "ui/meeting/TranscriptListModel.h"
#include "ui/meeting/TranscriptListView.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyleFactory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(MeetingState)
Q_DECLARE_METATYPE(AudioSource)

namespace {

/// The manager with its published state open to the test, so the page can be shown in any
/// state without running a meeting.
class ScriptedManager : public MeetingSessionManager
{
public:
    using MeetingSessionManager::appendSegment;
    using MeetingSessionManager::MeetingSessionManager;
    using MeetingSessionManager::setCurrentStreamingText;
    using MeetingSessionManager::setErrorMessage;
    using MeetingSessionManager::setInformation;
    using MeetingSessionManager::setMeetingDirectory;
    using MeetingSessionManager::setSegments;
    using MeetingSessionManager::setState;
    using MeetingSessionManager::setSummary;
};

/// Receives what the page asks the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

RunningApplication app(const QString &id, const QString &name)
{
    RunningApplication application;
    application.bundleIdentifier = id;
    application.localizedName = name;
    return application;
}

MeetingSummary minutes()
{
    MeetingSummary summary;
    summary.title = u"Roadmap review 路线图 🚀"_s;
    summary.date = QDateTime(QDate(2025, 3, 14), QTime(9, 5));
    summary.duration = 1843;
    summary.keyPoints = {u"The beta ships in May"_s, u"客户反馈很积极 👍"_s, u"Support needs two more people"_s};
    summary.decisions = {u"Freeze features on 30 April"_s};
    summary.actionItems = {u"Mira: write the release notes"_s, u"Jonas: hire two support engineers"_s};
    summary.fullTranscript = u"[00:00] Good morning, everyone\n[00:06] 早上好 👋"_s;
    return summary;
}

QList<TranscriptSegment> conversation()
{
    return {
        TranscriptSegment(2.4, 6, u"Good morning, everyone. Let's start with the roadmap."_s, std::nullopt, u"en"_s,
                          u"A"_s),
        TranscriptSegment(6.8, 11, u"早上好！我先说一下客户反馈。"_s, std::nullopt, u"zh"_s, u"B"_s),
        TranscriptSegment(11.5, 18, u"The beta feedback has been great 🎉, especially on the new editor."_s,
                          std::nullopt, u"en"_s, u"A"_s),
        TranscriptSegment(19, 25, u"我们需要在五月之前完成测试版。"_s, std::nullopt, u"zh"_s, u"C"_s),
        TranscriptSegment(25.2, 31, u"Agreed. Support will need two more people by then."_s, std::nullopt, u"en"_s,
                          u"B"_s),
    };
}

} // namespace

class TestMeetingPage : public QObject
{
    Q_OBJECT
    std::shared_ptr<FakeRunningApplications> m_running;
    std::shared_ptr<FakeMonotonicClock> m_clock;
    std::shared_ptr<FakeMeetingAudioCapture::Controls> m_capture;
    std::unique_ptr<ScriptedManager> m_manager;
    std::unique_ptr<MeetingView> m_page;
    /// Meeting folders the test wrote.
    QStringList m_folders;

    MeetingView &openPage(QSize size = QSize(640, 560))
    {
        m_page = std::make_unique<MeetingView>(*m_manager);
        PageDriver::show(m_page.get(), size);
        return *m_page;
    }

    bool shown(const QString &name) const { return PageDriver::shown(m_page.get(), name); }
    bool enabled(const QString &name) const { return m_page->findChild<QWidget *>(name)->isEnabled(); }
    QWidget *content() const { return m_page->findChild<QStackedWidget *>()->currentWidget(); }
    /// The page once its layout has settled after the last change.
    void shot(const QString &name)
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(!Screenshot::save(m_page.get(), name).isEmpty());
    }

    /// The manager's meeting in `folder`, whose chunk from 0:31 to 1:16 the service did not
    /// transcribe and whose audio is kept there as `kept`.
    bool keepAudioOfAGap(const QString &folder, const QString &kept)
    {
        QDir(folder).removeRecursively();
        QFile audio(folder + u"/"_s + kept);
        if (!QDir().mkpath(folder + u"/audio"_s) || !audio.open(QIODevice::WriteOnly))
            return false;
        audio.write("RIFF");
        audio.close();
        m_manager->setMeetingDirectory(folder);
        m_manager->setSegments(conversation()
                               << MeetingAudioFiles::gapEntry(31, 76, u"Transcription API error (503): busy"_s, kept));
        return true;
    }

    /// A meeting folder `name` under the meetings root whose transcript holds `recordings` gaps
    /// with their audio kept (from 0:31 on, 45 s each, the service busy), after the conversation.
    /// Removed with the test.
    QString keepAudioOfAnEarlierMeeting(const QString &name, int recordings)
    {
        const QString folder = MeetingTranscriptStore::meetingsRoot() + u"/"_s + name;
        m_folders.append(folder);
        QList<TranscriptSegment> transcript = conversation();
        if (!QDir().mkpath(folder + u"/audio"_s))
            return {};
        for (int i = 0; i < recordings; ++i) {
            const int start = 31 + 45 * i;
            const QString file = u"audio/%1.wav"_s.arg(start);
            QFile audio(folder + u"/"_s + file);
            if (!audio.open(QIODevice::WriteOnly))
                return {};
            audio.write("RIFF");
            transcript << MeetingAudioFiles::gapEntry(start, start + 45, u"Transcription API error (503): busy"_s,
                                                      file);
        }
        MeetingTranscriptStore::saveTranscript(transcript, folder);
        return folder;
    }

    QComboBox *appPicker() const { return m_page->findChild<QComboBox *>(u"appPicker"_s); }

    /// The manager's recorder running on the fake capture, `time` further into the meeting;
    /// its next tick (every 0.1 s) publishes it.
    void recordFor(std::chrono::milliseconds time)
    {
        if (!m_manager->audioRecorder()->isRecording()) {
            auto task = m_manager->audioRecorder()->startRecording(AudioSource::microphone());
            QTRY_VERIFY(m_manager->audioRecorder()->isRecording());
        }
        m_clock->advance(time);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
        QApplication::setFont(QFont(u"DejaVu Sans"_s, 10));
        // As the app does.
        ComboBoxAccessible::install();
        ButtonKeys::install();
        Settings::initialize();
    }

    void init()
    {
        m_running = std::make_shared<FakeRunningApplications>();
        m_clock = std::make_shared<FakeMonotonicClock>();
        m_capture = std::make_shared<FakeMeetingAudioCapture::Controls>();
        Backends::install({.meetingAudioCapture =
                               [controls = m_capture] { return std::make_unique<FakeMeetingAudioCapture>(controls); },
                           .runningApplications = m_running,
                           .clock = m_clock});
        PageDriver::applySettings(
            {{u"meetingAudioSource"_s, {}}, {u"meetingAudioSourceBundleID"_s, {}}, {u"meetingPromptHint"_s, {}}});
        m_manager = std::make_unique<ScriptedManager>();
        FileLogger::shared().clearLog();
    }

    void cleanup()
    {
        for (const QString &folder : std::as_const(m_folders))
            QDir(folder).removeRecursively();
        m_folders.clear();
        m_page.reset();
        m_manager.reset();
        Backends::reset();
    }

    void thePageFollowsTheMeetingState_data()
    {
        QTest::addColumn<MeetingState>("state");
        QTest::addColumn<bool>("summary");
        QTest::addColumn<bool>("topBar");
        QTest::addColumn<bool>("pickersEnabled");
        QTest::addColumn<QString>("contentPage");
        QTest::addColumn<bool>("controlBar");
        QTest::newRow("idle: pickers to choose, the idle panel, Start Recording")
            << MeetingState::idle << false << true << true << u"idleView"_s << true;
        QTest::newRow("recording: pickers locked, the transcript, the clock")
            << MeetingState::recording << false << true << false << u"transcriptList"_s << true;
        QTest::newRow("paused: pickers locked, the transcript, Resume")
            << MeetingState::paused << false << true << false << u"transcriptList"_s << true;
        QTest::newRow("summarizing: no pickers, the progress note")
            << MeetingState::summarizing << false << false << false << u"summarizingView"_s << true;
        QTest::newRow("completed with minutes: the minutes and their actions")
            << MeetingState::completed << true << false << false << u"meetingSummary"_s << false;
        QTest::newRow("completed without minutes: the transcript and the actions")
            << MeetingState::completed << false << false << false << u"transcriptList"_s << false;
    }

    void thePageFollowsTheMeetingState()
    {
        QFETCH(MeetingState, state);
        QFETCH(bool, summary);
        QFETCH(bool, topBar);
        QFETCH(bool, pickersEnabled);
        QFETCH(QString, contentPage);
        QFETCH(bool, controlBar);
        const QList<TranscriptSegment> talk = conversation();
        m_manager->setSegments(talk);
        m_manager->setCurrentStreamingText(u"and one more thing"_s);
        openPage();
        if (summary)
            m_manager->setSummary(minutes());
        m_manager->setState(state);
        QCOMPARE(shown(u"topBar"_s), topBar);
        if (topBar) {
            QCOMPARE(enabled(u"sourcePicker"_s), pickersEnabled);
            QCOMPARE(enabled(u"modePicker"_s), pickersEnabled);
            QCOMPARE(appPicker()->isEnabled(), pickersEnabled);
            QCOMPARE(enabled(u"appRow"_s), pickersEnabled);
            // The name hints only while choosing, for the speaker-labelled transcription.
            QCOMPARE(shown(u"hintsRow"_s), state == MeetingState::idle);
        }
        QCOMPARE(content()->objectName(), contentPage);
        QCOMPARE(shown(u"meetingControlBar"_s), controlBar);
        QCOMPARE(shown(u"completedBar"_s), !controlBar);
        if (controlBar)
            QCOMPARE(m_page->findChild<MeetingControlBar *>()->state(), state);
        // The live line belongs to a running meeting only.
        auto *transcript = m_page->findChild<TranscriptListView *>();
        QCOMPARE(transcript->segments(), talk);
        QCOMPARE(transcript->currentStreamingText(),
                 state == MeetingState::completed ? QString() : u"and one more thing"_s);

        // Every control a person can reach says what it is.
        for (QWidget *control : m_page->findChildren<QWidget *>()) {
            const bool usable = qobject_cast<QAbstractButton *>(control) || qobject_cast<QComboBox *>(control) ||
                                qobject_cast<QLineEdit *>(control) || qobject_cast<TranscriptListView *>(control);
            if (usable && control->isVisibleTo(m_page.get()))
                QVERIFY2(!PageDriver::accessibleName(control).isEmpty(), qPrintable(control->objectName()));
        }
    }

    void errorsShowInEveryState_data()
    {
        QTest::addColumn<MeetingState>("state");
        for (const MeetingState state : {MeetingState::idle, MeetingState::recording, MeetingState::paused,
                                         MeetingState::summarizing, MeetingState::completed})
            QTest::newRow(qPrintable(u"in state %1"_s.arg(int(state)))) << state;
    }

    void errorsShowInEveryState()
    {
        QFETCH(MeetingState, state);
        openPage();
        auto *message = m_page->findChild<QLabel *>(u"errorMessage"_s);
        QVERIFY(!message->isVisibleTo(m_page.get()));
        m_manager->setState(state);
        // What went wrong during or after a meeting is as much the person's business as a failed start.
        m_manager->setErrorMessage(u"Transcription failed: The network connection was lost."_s);
        QCOMPARE(message->text(), u"Transcription failed: The network connection was lost."_s);
        QVERIFY(message->isVisibleTo(m_page.get()));
        m_manager->setState(MeetingState::idle);
        QVERIFY(message->isVisibleTo(m_page.get()));
        m_manager->setErrorMessage(std::nullopt);
        QVERIFY(!message->isVisibleTo(m_page.get()));
    }

    // That the meeting goes on without speaker labels is information: it is drawn in the page's
    // neutral style, beside a failure in red.
    void howTheMeetingGoesOnIsNoFailure()
    {
        openPage();
        m_manager->setState(MeetingState::recording);
        const QString notice = u"OpenAI no longer offers speaker labels: this meeting is transcribed without them."_s;
        m_manager->setInformation(notice);
        auto *information = m_page->findChild<QLabel *>(u"information"_s);
        auto *error = m_page->findChild<QLabel *>(u"errorMessage"_s);
        QVERIFY(shown(u"information"_s));
        QVERIFY(!shown(u"errorMessage"_s));
        QCOMPARE(information->text(), notice);
        const QColor drawn = information->palette().color(QPalette::WindowText);
        QCOMPARE(drawn, PageStyle::secondaryColor());
        m_manager->setErrorMessage(u"Transcription failed: The network connection was lost."_s);
        QVERIFY(shown(u"information"_s));
        QVERIFY(shown(u"errorMessage"_s));
        QCOMPARE(error->palette().color(QPalette::WindowText), PageStyle::red());
        QVERIFY(drawn != PageStyle::red());
        shot(u"meeting-recording-without-speaker-labels"_s);
        m_manager->setInformation(std::nullopt);
        QVERIFY(!shown(u"information"_s));
    }

    // A recording that was not transcribed is said once: by its entry in the transcript, not again
    // in red under it; where the minutes show instead, the message says it.
    void aGapIsSaidOnce()
    {
        const QString folder = MeetingTranscriptStore::meetingsRoot() + u"/2025-03-14-093000"_s;
        const auto removeFolder = qScopeGuard([folder] { QDir(folder).removeRecursively(); });
        QVERIFY(keepAudioOfAGap(folder, u"audio/00h00m31s-00h01m16s.wav"_s));
        const TranscriptSegment gap = m_manager->segments().last();
        const QString message = BatchSegmentTranscriber::notTranscribedMessage(gap);
        m_manager->setErrorMessage(message);
        m_manager->setState(MeetingState::completed);
        openPage();
        QVERIFY(content()->isAncestorOf(m_page->findChild<TranscriptListView *>()) ||
                content() == m_page->findChild<TranscriptListView *>());
        QVERIFY(!shown(u"errorMessage"_s));
        shot(u"meeting-completed-failed-once"_s);
        // Another failure beside it is still shown.
        m_manager->setErrorMessage(u"The transcript could not be saved: the disk is full\n"_s + message);
        QVERIFY(shown(u"errorMessage"_s));
        QCOMPARE(m_page->findChild<QLabel *>(u"errorMessage"_s)->text(),
                 u"The transcript could not be saved: the disk is full"_s);
        // With the minutes on the page the gap is not, so the message says it.
        m_manager->setErrorMessage(message);
        m_manager->setSummary(minutes());
        QVERIFY(shown(u"errorMessage"_s));
        QCOMPARE(m_page->findChild<QLabel *>(u"errorMessage"_s)->text(), message);
    }

    // With the meeting over and audio of it kept untranscribed, "Transcribe again" is offered
    // beside the minutes' actions, named by its label, and pressed from the keyboard.
    void transcribeAgainIsOfferedWhileAudioIsKept()
    {
        KeychainService::saveOpenAIKey(QString()); // sent again, the audio is kept again, saying why
        const QString folder = MeetingTranscriptStore::meetingsRoot() + u"/2025-03-14-090500"_s;
        const auto removeFolder = qScopeGuard([folder] { QDir(folder).removeRecursively(); });
        const QString kept = u"audio/00h00m31s-00h01m16s.wav"_s;
        QVERIFY(keepAudioOfAGap(folder, kept));
        m_manager->setState(MeetingState::recording);
        openPage();
        QVERIFY(!shown(u"transcribeAgain"_s));

        m_manager->setState(MeetingState::completed);
        QVERIFY(shown(u"transcribeAgain"_s));
        QVERIFY(!shown(u"transcribingAgain"_s));
        auto *button = m_page->findChild<QAbstractButton *>(u"transcribeAgain"_s);
        QCOMPARE(button->text(), u"Transcribe again"_s);
        QVERIFY(PageDriver::accessibleName(button).contains(button->text()));
        QVERIFY(button->focusPolicy() & Qt::TabFocus);
        shot(u"meeting-completed-with-kept-audio"_s);

        // Pressed from the keyboard, which stays on the minutes' bar while it runs and comes back
        // to the offer when it stays.
        QVERIFY(QTest::qWaitForWindowActive(m_page.get()));
        QWidget *bar = m_page->findChild<QWidget *>(u"completedBar"_s);
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
        QVERIFY2(bar->isAncestorOf(QApplication::focusWidget()), qPrintable(QApplication::focusWidget()->objectName()));
        QTRY_VERIFY(!m_manager->isTranscribingAgain());
        QCOMPARE(QApplication::focusWidget(), button);
        // Without a key the gap stays in its place, saying so, and so does the offer.
        QCOMPARE(m_manager->segments().size(), conversation().size() + 1);
        QCOMPARE(m_manager->segments().last().gap->reason, u"no OpenAI API key is configured"_s);
        // Said once, by the entry the transcript shows, not again under it.
        QVERIFY(m_manager->errorMessage()->contains(u"no OpenAI API key"_s));
        QVERIFY(m_manager->segments().last().text.contains(u"no OpenAI API key"_s));
        QVERIFY(!shown(u"errorMessage"_s));
        QVERIFY(shown(u"transcribeAgain"_s));

        // Audio that is gone is not offered.
        QVERIFY(QFile::remove(folder + u"/"_s + kept));
        m_manager->setSegments(m_manager->segments());
        QVERIFY(!shown(u"transcribeAgain"_s));
    }

    // Audio of an earlier meeting that was not transcribed (before a restart, a crash or New
    // Meeting) is offered on the ready page: which meeting, how many recordings, and "Transcribe
    // again", from the keyboard too. The meeting opens as the one that ended last, the keyboard on
    // its minutes' bar.
    void keptAudioOfEarlierMeetingsIsOfferedWhenReady()
    {
        KeychainService::saveOpenAIKey(QString()); // sent again, the audio is kept again, saying why
        const QString folder = keepAudioOfAnEarlierMeeting(u"2025-03-14-090500 Budget review"_s, 2);
        QVERIFY(!folder.isEmpty());
        const QList<TranscriptSegment> transcript = MeetingTranscriptStore::loadSegments(folder);
        // A meeting whose audio was all transcribed is not offered.
        QVERIFY(!keepAudioOfAnEarlierMeeting(u"2025-03-13-100000 Standup"_s, 0).isEmpty());

        MeetingView &page = openPage();
        QVERIFY(shown(u"keptMeetings"_s));
        const QList<QWidget *> rows = page.findChildren<QWidget *>(u"keptMeeting"_s);
        QCOMPARE(rows.size(), 1);
        const QString when = QLocale().toString(QDateTime(QDate(2025, 3, 14), QTime(9, 5)), u"d MMM yyyy, HH:mm"_s);
        QCOMPARE(rows[0]->findChild<QLabel *>()->text(),
                 u"\u201CBudget review\u201D ("_s + when + u") keeps 2 recording(s) that were not transcribed."_s);
        auto *again = rows[0]->findChild<QAbstractButton *>(u"transcribeKept"_s);
        QCOMPARE(again->text(), u"Transcribe again"_s);
        QVERIFY(PageDriver::accessibleName(again).contains(again->text()));
        QVERIFY(PageDriver::accessibleName(again).contains(u"Budget review"_s));
        shot(u"meeting-ready-with-kept-audio"_s);

        QVERIFY(QTest::qWaitForWindowActive(&page));
        again->setFocus(Qt::TabFocusReason);
        PageDriver::pressKey(&page, Qt::Key_Return);
        QTRY_COMPARE(m_manager->state(), MeetingState::completed);
        QTRY_VERIFY(!m_manager->isTranscribingAgain());
        QCOMPARE(m_manager->meetingDirectory(), folder);
        QCOMPARE(m_manager->segments().size(), transcript.size());
        QVERIFY(m_manager->segments().last().text.contains(u"no OpenAI API key"_s));
        QVERIFY(shown(u"transcribeAgain"_s));
        // The keyboard went with the offer: to the same offer on the page it opened.
        QWidget *focused = QApplication::focusWidget();
        QVERIFY(focused);
        QCOMPARE(focused->objectName(), u"transcribeAgain"_s);
        QVERIFY(focused->isVisible());

        // New Meeting: still kept, still offered.
        page.findChild<QWidget *>(u"newMeeting"_s)->setFocus(Qt::TabFocusReason);
        PageDriver::pressKey(&page, Qt::Key_Enter);
        QCOMPARE(m_manager->state(), MeetingState::idle);
        QVERIFY(shown(u"keptMeetings"_s));
        QCOMPARE(page.findChildren<QWidget *>(u"keptMeeting"_s).size(), 1);
    }

    // Two meetings begun in the same minute read apart, on the page and for a screen reader; the
    // offers are reached with Tab in the order they are drawn: after the choices above them,
    // before Start Recording below them.
    void theOffersAreToldApartAndReachedInTheOrderDrawn()
    {
        QVERIFY(!keepAudioOfAnEarlierMeeting(u"2026-12-14-023605"_s, 1).isEmpty());
        QVERIFY(!keepAudioOfAnEarlierMeeting(u"2026-12-14-023648"_s, 2).isEmpty());
        QVERIFY(!keepAudioOfAnEarlierMeeting(u"2026-12-14-023612 Budget review"_s, 1).isEmpty());
        MeetingView &page = openPage();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        const auto at = [](int minute, int second, const QString &format) {
            return QLocale().toString(QDateTime(QDate(2026, 12, 14), QTime(2, minute, second)),
                                      u"d MMM yyyy, "_s + format);
        };
        // The newest first; a title tells its meeting apart by itself.
        const QStringList names{u"The meeting of "_s + at(36, 48, u"HH:mm:ss"_s),
                                u"\u201CBudget review\u201D ("_s + at(36, 12, u"HH:mm"_s) + u")"_s,
                                u"The meeting of "_s + at(36, 5, u"HH:mm:ss"_s)};
        const QList<QWidget *> rows = page.findChildren<QWidget *>(u"keptMeeting"_s);
        QCOMPARE(rows.size(), names.size());
        QList<QWidget *> offers;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QVERIFY2(rows[i]->findChild<QLabel *>()->text().startsWith(names[i] + u" keeps "_s),
                     qPrintable(rows[i]->findChild<QLabel *>()->text()));
            offers.append(rows[i]->findChild<QAbstractButton *>(u"transcribeKept"_s));
            QCOMPARE(PageDriver::accessibleName(offers.last()), u"Transcribe again: "_s + names[i]);
        }
        shot(u"meeting-ready-with-kept-audio-same-minute"_s);

        // Tab from the top bar's last control, and back from Start Recording.
        QList<QWidget *> order{page.findChild<QWidget *>(u"nameHints"_s)};
        order << offers << page.findChild<QWidget *>(u"startRecording"_s);
        order.first()->setFocus(Qt::TabFocusReason);
        for (qsizetype i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), order[i]);
        }
        for (qsizetype i = order.size() - 2; i >= 0; --i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(QApplication::focusWidget(), order[i]);
        }
    }

    // The offers are read again each time the page comes to be ready: a meeting that ended keeps
    // audio of its own, or its audio was transcribed meanwhile.
    void theOffersAreReadAgainEachTimeThePageIsReady()
    {
        const QString first = keepAudioOfAnEarlierMeeting(u"2025-03-14-090500"_s, 1);
        QVERIFY(!first.isEmpty());
        MeetingView &page = openPage();
        const auto offered = [&page] {
            return page.findChild<QWidget *>(u"keptMeetings"_s)->isVisibleTo(&page)
                       ? page.findChildren<QWidget *>(u"keptMeeting"_s).size()
                       : 0;
        };
        QCOMPARE(offered(), 1);

        // A meeting runs and keeps audio it could not transcribe.
        m_manager->setState(MeetingState::recording);
        QVERIFY(!keepAudioOfAnEarlierMeeting(u"2025-03-14-100000"_s, 1).isEmpty());
        m_manager->setState(MeetingState::summarizing);
        m_manager->setState(MeetingState::completed);
        PageDriver::act(&page, u"click|newMeeting"_s);
        QCOMPARE(offered(), 2);

        // Another runs; meanwhile the first meeting's audio is transcribed elsewhere.
        m_manager->setState(MeetingState::recording);
        MeetingTranscriptStore::saveTranscript(conversation(), first);
        m_manager->setState(MeetingState::completed);
        PageDriver::act(&page, u"click|newMeeting"_s);
        QCOMPARE(offered(), 1);
    }

    void transcribedAgainTheKeyboardStaysOnTheMinutesBar()
    {
        // The speech service takes its time, then hears the kept chunk.
        MockHttpServer http;
        http.setHandler([](const MockRequest &) {
            MockResponse answer = MockResponse::json(
                200,
                R"({"text":"Travel is cut.","segments":[{"speaker":"A","text":"Travel is cut.","start":0.5,"end":2.0}]})");
            answer.delayMs = 400;
            return answer;
        });
        PageDriver::applySettings({{u"openaiBaseURL"_s, http.url().toString()}});
        KeychainService::saveOpenAIKey(u"sk-openai"_s);
        const auto forget = qScopeGuard([] { KeychainService::saveOpenAIKey(QString()); });
        const QString folder = MeetingTranscriptStore::meetingsRoot() + u"/2025-03-14-091500"_s;
        const auto removeFolder = qScopeGuard([folder] { QDir(folder).removeRecursively(); });
        QVERIFY(keepAudioOfAGap(folder, u"audio/00h00m31s-00h01m16s.wav"_s));
        m_manager->setState(MeetingState::completed);
        MeetingView &page = openPage();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        const auto focused = [] {
            QWidget *widget = QApplication::focusWidget();
            return widget ? widget->objectName() : QString();
        };

        // While it runs the keyboard waits on the busy note, named, where Space presses nothing...
        page.findChild<QWidget *>(u"transcribeAgain"_s)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(m_manager->isTranscribingAgain());
        QCOMPARE(focused(), u"transcribingAgain"_s);
        QCOMPARE(PageDriver::accessibleName(QApplication::focusWidget()), u"Transcribing again…"_s);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(m_manager->state(), MeetingState::completed);
        shot(u"meeting-transcribing-again-keyboard"_s);
        // ...and, the chunk transcribed and the offer gone, goes on to New Meeting.
        QTRY_VERIFY_WITH_TIMEOUT(!m_manager->isTranscribingAgain(), 10000);
        QVERIFY(!shown(u"transcribeAgain"_s));
        QCOMPARE(m_manager->segments().size(), conversation().size() + 1);
        QVERIFY(!m_manager->segments().last().gap);
        QCOMPARE(focused(), u"newMeeting"_s);
    }

    void startIsPressedOnceUntilTheMeetingRecords()
    {
        KeychainService::saveOpenAIKey(u"sk-test"_s);
        const auto forget = qScopeGuard([] { KeychainService::saveOpenAIKey(QString()); });
        MeetingView &page = openPage();
        m_capture->holdStarts = true; // a sound server that takes its time
        PageDriver::act(&page, u"click|startRecording"_s);
        QVERIFY(m_manager->isStarting());
        QVERIFY(!enabled(u"startRecording"_s));
        QVERIFY(!enabled(u"sourcePicker"_s));
        QVERIFY(!enabled(u"modePicker"_s));
        m_capture->holdStarts = false;
        QTRY_COMPARE(m_manager->state(), MeetingState::recording);
        QCOMPARE(m_capture->starts, 1);

        // A start that fails gives the button back.
        m_manager->audioRecorder()->stopRecording();
        m_manager->setState(MeetingState::idle);
        m_capture->startError = AudioCaptureError(AudioCaptureError::Kind::noInputDevice, u"none"_s);
        PageDriver::act(&page, u"click|startRecording"_s);
        QTRY_VERIFY(!m_manager->isStarting());
        QVERIFY(enabled(u"startRecording"_s));
        QVERIFY(shown(u"errorMessage"_s));
    }

    void theSourceIsChosenWhenThePageAppears_data()
    {
        QTest::addColumn<QList<RunningApplication>>("running");
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<MeetingState>("state");
        QTest::addColumn<AudioSource>("source");
        QTest::addColumn<QString>("appShown"); // the App picker's text; empty when hidden
        QTest::addColumn<QString>("logged");   // empty: no line of the page
        const QVariantMap nothing;
        const QVariantMap mic{{u"meetingAudioSource"_s, u"mic"_s}};
        const QVariantMap slack{{u"meetingAudioSource"_s, u"system"_s},
                                {u"meetingAudioSourceBundleID"_s, u"com.slack.Slack"_s}};
        const QList<RunningApplication> zoomRunning{app(u"org.kde.kate"_s, u"Kate"_s), app(u"Zoom"_s, u"Zoom"_s)};
        QTest::newRow("a running meeting application wins over a stored microphone")
            << zoomRunning << mic << MeetingState::idle << AudioSource::systemAudio(u"Zoom"_s) << u"Zoom"_s
            << u"[MeetingView] Auto-detected meeting app: Zoom"_s;
        QTest::newRow("a stored application that is not running is restored")
            << QList<RunningApplication>() << slack << MeetingState::idle
            << AudioSource::systemAudio(u"com.slack.Slack"_s) << u"com.slack.Slack"_s
            << u"[MeetingView] Restored last audio source: system"_s;
        QTest::newRow("stored system audio without an application is all applications")
            << QList<RunningApplication>{app(u"org.kde.kate"_s, u"Kate"_s)}
            << QVariantMap{{u"meetingAudioSource"_s, u"system"_s}} << MeetingState::idle << AudioSource::systemAudio()
            << u"All Apps"_s << u"[MeetingView] Restored last audio source: system"_s;
        QTest::newRow("a stored microphone keeps the microphone")
            << QList<RunningApplication>() << mic << MeetingState::idle << AudioSource::microphone() << QString()
            << u"[MeetingView] Restored last audio source: mic"_s;
        QTest::newRow("an unknown stored text keeps the source")
            << QList<RunningApplication>() << QVariantMap{{u"meetingAudioSource"_s, u"speakers"_s}}
            << MeetingState::idle << AudioSource::microphone() << QString()
            << u"[MeetingView] Restored last audio source: speakers"_s;
        QTest::newRow("nothing stored and nothing running changes nothing")
            << QList<RunningApplication>() << nothing << MeetingState::idle << AudioSource::microphone() << QString()
            << QString();
        QTest::newRow("a running meeting is left alone")
            << zoomRunning << slack << MeetingState::recording << AudioSource::microphone() << QString() << QString();
    }

    void theSourceIsChosenWhenThePageAppears()
    {
        QFETCH(QList<RunningApplication>, running);
        QFETCH(QVariantMap, stored);
        QFETCH(MeetingState, state);
        QFETCH(AudioSource, source);
        QFETCH(QString, appShown);
        QFETCH(QString, logged);
        m_running->applications = running;
        PageDriver::applySettings(stored);
        m_manager->setState(state);
        const QVariantMap before = PageDriver::storedSettings();
        MeetingView &page = openPage();
        QCOMPARE(m_manager->audioSource(), source);
        QCOMPARE(shown(u"appRow"_s), !appShown.isEmpty());
        if (!appShown.isEmpty())
            QCOMPARE(appPicker()->currentText(), appShown);
        QCOMPARE(page.findChild<QAbstractButton *>(u"source-system"_s)->isChecked(), !source.isMicrophone());
        // Appearing stores nothing.
        QCOMPARE(PageDriver::changedSettings(before, PageDriver::storedSettings()), QVariantMap());
        const QString log = FileLogger::shared().readLog();
        if (logged.isEmpty())
            QVERIFY(!log.contains(u"[MeetingView]"_s));
        else
            QVERIFY2(log.contains(u"[INFO] "_s + logged + u'\n'), qPrintable(log));
    }

    void theAppPickerOffersTheRunningApplications()
    {
        // Applications without a name or an id cannot be offered.
        RunningApplication unnamed = app(u"nameless"_s, QString());
        RunningApplication anonymous;
        anonymous.localizedName = u"No id"_s;
        m_running->applications = {app(u"org.kde.kate"_s, u"Kate"_s), unnamed, anonymous, app(u"vlc"_s, u"VLC"_s)};
        MeetingView &page = openPage();
        QVERIFY(!shown(u"appRow"_s));
        // Loaded when the App picker first shows.
        QVERIFY(page.availableApps().isEmpty());
        PageDriver::act(&page, u"click|source-system"_s);
        QVERIFY(shown(u"appRow"_s));
        QCOMPARE(page.availableApps().size(), 2);
        QStringList offered;
        for (int i = 0; i < appPicker()->count(); ++i)
            offered << appPicker()->itemText(i);
        QCOMPARE(offered, (QStringList{u"All Apps"_s, u"Kate"_s, u"VLC"_s}));
        // Named by its label, read for its value.
        QCOMPARE(PageDriver::accessibleName(appPicker()), u"App"_s);
        QAccessibleTextInterface *value = QAccessible::queryAccessibleInterface(appPicker())->textInterface();
        QVERIFY(value);
        QCOMPARE(value->text(0, value->characterCount()), u"All Apps"_s);
        const auto labels = QAccessible::queryAccessibleInterface(appPicker())->relations(QAccessible::Label);
        QVERIFY(std::any_of(labels.begin(), labels.end(),
                            [](const auto &relation) { return relation.first->text(QAccessible::Name) == u"App"_s; }));
    }

    void choicesOnThePageSetAndStoreTheSource()
    {
        m_running->applications = {app(u"org.kde.kate"_s, u"Kate"_s), app(u"vlc"_s, u"VLC"_s)};
        MeetingView &page = openPage();
        const auto stored = [] {
            return std::pair(Settings::stringValue(u"meetingAudioSource"_s).value_or(u"-"_s),
                             Settings::stringValue(u"meetingAudioSourceBundleID"_s).value_or(u"-"_s));
        };

        PageDriver::act(&page, u"click|source-system"_s);
        QCOMPARE(m_manager->audioSource(), AudioSource::systemAudio());
        QCOMPARE(stored(), std::pair(u"system"_s, u"-"_s));

        PageDriver::act(&page, u"pick|appPicker|VLC"_s);
        QTest::qWait(0);
        // PageDriver sets the index as code would; a person's pick arrives as activated.
        Q_EMIT appPicker()->activated(appPicker()->currentIndex());
        QCOMPARE(m_manager->audioSource(), AudioSource::systemAudio(u"vlc"_s));
        QCOMPARE(page.selectedAppBundleID(), std::optional<QString>(u"vlc"_s));
        QCOMPARE(stored(), std::pair(u"system"_s, u"vlc"_s));

        // The microphone hides the App picker and forgets the stored id, not the page's choice.
        PageDriver::act(&page, u"click|source-mic"_s);
        QCOMPARE(m_manager->audioSource(), AudioSource::microphone());
        QVERIFY(!shown(u"appRow"_s));
        QCOMPARE(stored(), std::pair(u"mic"_s, u"-"_s));
        QCOMPARE(page.selectedAppBundleID(), std::optional<QString>(u"vlc"_s));
        PageDriver::act(&page, u"click|source-system"_s);
        QCOMPARE(m_manager->audioSource(), AudioSource::systemAudio(u"vlc"_s));
        QCOMPARE(appPicker()->currentText(), u"VLC"_s);

        // "All Apps" is system audio without an application.
        appPicker()->setCurrentIndex(0);
        Q_EMIT appPicker()->activated(0);
        QCOMPARE(m_manager->audioSource(), AudioSource::systemAudio());
        QCOMPARE(stored(), std::pair(u"system"_s, u"-"_s));
    }

    void theAppListIsReadAgainWhenItOpens()
    {
        m_running->applications = {app(u"org.kde.kate"_s, u"Kate"_s)};
        MeetingView &page = openPage();
        PageDriver::act(&page, u"click|source-system"_s);
        appPicker()->setCurrentIndex(1);
        Q_EMIT appPicker()->activated(1);
        // Two players that started since, each under its own name; Kate has quit.
        m_running->applications = {app(u"pacat:Alpha"_s, u"Alpha"_s), app(u"pacat:Beta"_s, u"Beta"_s)};
        appPicker()->showPopup();
        QStringList offered;
        for (int i = 0; i < appPicker()->count(); ++i)
            offered << appPicker()->itemText(i);
        appPicker()->hidePopup();
        // The chosen application stays chosen while it is gone.
        QCOMPARE(offered, (QStringList{u"All Apps"_s, u"Alpha"_s, u"Beta"_s, u"org.kde.kate"_s}));
        QCOMPARE(appPicker()->currentText(), u"org.kde.kate"_s);
        QCOMPARE(page.selectedAppBundleID(), std::optional<QString>(u"org.kde.kate"_s));
    }

    void aMeetingApplicationThatStartsIsProposed_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("choice"); // what the person does on the page first
        QTest::addColumn<MeetingState>("state");
        QTest::addColumn<AudioSource>("source");
        const QVariantMap mic{{u"meetingAudioSource"_s, u"mic"_s}};
        QTest::newRow("over the stored microphone")
            << mic << QString() << MeetingState::idle << AudioSource::systemAudio(u"Zoom"_s);
        QTest::newRow("over all applications") << QVariantMap{{u"meetingAudioSource"_s, u"system"_s}} << QString()
                                               << MeetingState::idle << AudioSource::systemAudio(u"Zoom"_s);
        QTest::newRow("not over the microphone the person chose here")
            << QVariantMap() << u"click|source-mic"_s << MeetingState::idle << AudioSource::microphone();
        QTest::newRow("not over all applications the person chose here")
            << mic << u"click|source-system"_s << MeetingState::idle << AudioSource::systemAudio();
        QTest::newRow("not while a meeting records")
            << mic << QString() << MeetingState::recording << AudioSource::microphone();
    }

    void aMeetingApplicationThatStartsIsProposed()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, choice);
        QFETCH(MeetingState, state);
        QFETCH(AudioSource, source);
        PageDriver::applySettings(stored);
        m_running->applications = {app(u"org.kde.kate"_s, u"Kate"_s)};
        m_manager->setState(state);
        MeetingView &page = openPage();
        if (!choice.isEmpty())
            PageDriver::act(&page, choice);
        const QVariantMap before = PageDriver::storedSettings();

        m_running->setApplications({app(u"org.kde.kate"_s, u"Kate"_s), app(u"Zoom"_s, u"Zoom"_s)});
        QCOMPARE(m_manager->audioSource(), source);
        const bool proposed = source == AudioSource::systemAudio(u"Zoom"_s);
        if (proposed)
            QCOMPARE(appPicker()->currentText(), u"Zoom"_s);
        QCOMPARE(FileLogger::shared().readLog().contains(u"[MeetingView] Auto-detected meeting app: Zoom"_s), proposed);
        // A proposal is not a choice: nothing is stored.
        QCOMPARE(PageDriver::changedSettings(before, PageDriver::storedSettings()), QVariantMap());
    }

    void modeAndNameHints()
    {
        PageDriver::applySettings({{u"meetingPromptHint"_s, u"Mira, Jonas"_s}});
        MeetingView &page = openPage();
        QCOMPARE(page.findChild<QLineEdit *>(u"nameHints"_s)->text(), u"Mira, Jonas"_s);
        // The page says where the hints go, in words a screen reader reads with the field too.
        QVERIFY(shown(u"nameHintsUse"_s));
        const QString use = u"Names and terms spelled this way in the meeting minutes"_s;
        QCOMPARE(page.findChild<QLabel *>(u"nameHintsUse"_s)->text(), use);
        QCOMPARE(page.findChild<QLineEdit *>(u"nameHints"_s)->accessibleDescription(), use);
        const QVariantMap before = PageDriver::storedSettings();
        PageDriver::act(&page, u"click|mode-realtime"_s);
        QCOMPARE(m_manager->transcriptionMode(), TranscriptionMode::realtime);
        QVERIFY(!shown(u"hintsRow"_s));
        // The mode is the manager's alone; nothing is stored.
        QCOMPARE(PageDriver::changedSettings(before, PageDriver::storedSettings()), QVariantMap());
        PageDriver::act(&page, u"click|mode-batch"_s);
        QVERIFY(shown(u"hintsRow"_s));
        PageDriver::act(&page, u"type|nameHints|  Mira, Jonas, OKR  "_s);
        QCOMPARE(Settings::stringValue(u"meetingPromptHint"_s), std::optional<QString>(u"  Mira, Jonas, OKR  "_s));
        PageDriver::act(&page, u"type|nameHints|"_s);
        QTest::keyClick(page.findChild<QLineEdit *>(u"nameHints"_s), Qt::Key_Backspace);
        QCOMPARE(Settings::stringValue(u"meetingPromptHint"_s), std::optional<QString>(QString()));
    }

    void theMinutesActions()
    {
        MeetingView &page = openPage();
        m_manager->setState(MeetingState::completed);
        // Copy without minutes does nothing.
        QGuiApplication::clipboard()->setText(u"before"_s);
        PageDriver::act(&page, u"click|copy"_s);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"before"_s);

        m_manager->setSummary(minutes());
        QCOMPARE(content()->objectName(), u"meetingSummary"_s);
        PageDriver::act(&page, u"click|copy"_s);
        const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
        QCOMPARE(copied->text(), MeetingTranscriptStore::generateMarkdown(minutes()));
        QCOMPARE(copied->formats(), QStringList{u"text/plain"_s});

        // Open Folder hands the meetings folder to the desktop, not a command line.
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(u"file"_s, &catcher, "open");
        PageDriver::act(&page, u"click|openFolder"_s);
        QDesktopServices::unsetUrlHandler(u"file"_s);
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl::fromLocalFile(MeetingTranscriptStore::meetingsRoot())});
    }

    void segmentsAppendWithoutRebuildingTheList()
    {
        openPage();
        m_manager->setState(MeetingState::recording);
        auto *transcript = m_page->findChild<TranscriptListView *>();
        QSignalSpy resets(transcript->transcriptModel(), &QAbstractItemModel::modelReset);
        QSignalSpy inserted(transcript->transcriptModel(), &QAbstractItemModel::rowsInserted);
        for (int i = 0; i < 1000; ++i) {
            m_manager->appendSegment(TranscriptSegment(i * 4.0, i * 4.0 + 3, u"Segment %1 🎤 第%1段"_s.arg(i),
                                                       std::nullopt, u"en"_s, u"Speaker %1"_s.arg(i % 4)));
            if (i % 100 == 0)
                QCoreApplication::processEvents();
        }
        QCOMPARE(resets.size(), 0);
        QCOMPARE(inserted.size(), 1000);
        QCOMPARE(transcript->segments(), m_manager->segments());
        // Text of earlier audio that comes late (a stretch the live service missed) is shown at its
        // place in time.
        const TranscriptSegment late(9, 11, u"Said at 00:09"_s, std::nullopt, u"en"_s, u"A"_s);
        m_manager->appendSegment(late);
        QCOMPARE(transcript->segments().at(3), late);
        QCOMPARE(transcript->segments(), m_manager->segments());
        // A start or a reset replaces the list as a whole.
        m_manager->setSegments({});
        QCOMPARE(resets.size(), 2);
        QCOMPARE(transcript->transcriptModel()->rowCount(), 0);
    }

    void theClockFollowsTheRecorderWithoutThePauses()
    {
        openPage();
        auto *bar = m_page->findChild<MeetingControlBar *>();
        m_manager->setState(MeetingState::recording);
        QCOMPARE(bar->clockText(), u"00:00"_s);
        // The recorder ticks on its own, with nothing published by the manager in between.
        recordFor(61s);
        QTRY_COMPARE(bar->clockText(), u"01:01"_s);
        m_manager->audioRecorder()->pauseRecording();
        m_manager->setState(MeetingState::paused);
        QVERIFY(!shown(u"clock"_s));
        QVERIFY(shown(u"pausedLabel"_s));
        m_clock->advance(100s);
        m_manager->audioRecorder()->resumeRecording();
        m_manager->setState(MeetingState::recording);
        QCOMPARE(bar->clockText(), u"01:01"_s);
        recordFor(3725s - 61s);
        QTRY_COMPARE(bar->clockText(), u"62:05"_s);
        m_manager->audioRecorder()->stopRecording();
    }

    void aMeetingRunFromThePagesButtons()
    {
        m_running->applications = {app(u"vlc"_s, u"VLC"_s)};
        MeetingView &page = openPage();
        auto *message = page.findChild<QLabel *>(u"errorMessage"_s);

        // Without a key the start fails, and says so.
        PageDriver::act(&page, u"click|startRecording"_s);
        QTRY_COMPARE(message->text(), u"OpenAI API key not configured. Required for batch transcription."_s);
        QVERIFY(message->isVisibleTo(&page));
        QCOMPARE(m_manager->state(), MeetingState::idle);

        // With one, the chosen source is recorded.
        KeychainService::saveOpenAIKey(u"sk-test"_s);
        PageDriver::act(&page, u"click|source-system"_s);
        appPicker()->setCurrentIndex(appPicker()->findData(u"vlc"_s));
        Q_EMIT appPicker()->activated(appPicker()->currentIndex());
        PageDriver::act(&page, u"click|startRecording"_s);
        QTRY_COMPARE(m_manager->state(), MeetingState::recording);
        QCOMPARE(m_capture->source, std::optional<AudioSource>(AudioSource::systemAudio(u"vlc"_s)));
        QVERIFY(!message->isVisibleTo(&page));
        QVERIFY(!enabled(u"sourcePicker"_s));
        PageDriver::act(&page, u"click|pause"_s);
        QCOMPARE(m_manager->state(), MeetingState::paused);
        QVERIFY(m_capture->isPaused());
        PageDriver::act(&page, u"click|resume"_s);
        QCOMPARE(m_manager->state(), MeetingState::recording);

        // Ended without a word: completed with no minutes, an empty transcript and the actions.
        PageDriver::act(&page, u"click|endMeeting"_s);
        QTRY_COMPARE(m_manager->state(), MeetingState::completed);
        QCOMPARE(content()->objectName(), u"transcriptList"_s);
        QVERIFY(shown(u"completedBar"_s));
        QVERIFY(!m_capture->isRunning());

        // New Meeting: back to idle with the microphone and batch, then the stored choice.
        m_manager->setTranscriptionMode(TranscriptionMode::realtime);
        PageDriver::act(&page, u"click|newMeeting"_s);
        QCOMPARE(m_manager->state(), MeetingState::idle);
        QCOMPARE(m_manager->transcriptionMode(), TranscriptionMode::batch);
        QCOMPARE(m_manager->audioSource(), AudioSource::systemAudio(u"vlc"_s));
        QCOMPARE(appPicker()->currentText(), u"VLC"_s);
        QVERIFY(shown(u"hintsRow"_s));
        QVERIFY(FileLogger::shared().readLog().contains(u"[MeetingView] Restored last audio source: system"_s));
    }

    void theKeyboardStaysWithTheMeetingControls_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Space presses the focused button") << int(Qt::Key_Space);
        QTest::newRow("Return presses it as Space does") << int(Qt::Key_Return);
        QTest::newRow("Enter on the keypad presses it as Space does") << int(Qt::Key_Enter);
    }

    void theKeyboardStaysWithTheMeetingControls()
    {
        QFETCH(int, key);
        KeychainService::saveOpenAIKey(u"sk-test"_s);
        MeetingView &page = openPage();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        const auto focused = [] {
            QWidget *widget = QApplication::focusWidget();
            return widget ? widget->objectName() : QString();
        };
        const auto press = [&page, key] { PageDriver::pressKey(&page, key); };

        // Start Recording by keyboard: the keyboard stays on the page while the start runs
        // (its button is disabled then), and comes to Pause once the meeting records.
        page.findChild<QWidget *>(u"startRecording"_s)->setFocus(Qt::TabFocusReason);
        press();
        QVERIFY(page.isAncestorOf(QApplication::focusWidget()));
        QTRY_COMPARE(m_manager->state(), MeetingState::recording);
        QCOMPARE(m_capture->starts, 1);
        QCOMPARE(focused(), u"pause"_s);
        shot(u"page-meeting-recording-keyboard"_s);
        // Pause and Resume hand it to each other.
        press();
        QCOMPARE(m_manager->state(), MeetingState::paused);
        QCOMPARE(focused(), u"resume"_s);
        press();
        QCOMPARE(m_manager->state(), MeetingState::recording);
        QCOMPARE(focused(), u"pause"_s);
        // End Meeting: once the minutes' bar shows, New Meeting has it; then Start Recording.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(focused(), u"endMeeting"_s);
        press();
        QTRY_COMPARE(m_manager->state(), MeetingState::completed);
        QCOMPARE(focused(), u"newMeeting"_s);
        press();
        QCOMPARE(m_manager->state(), MeetingState::idle);
        QCOMPARE(focused(), u"startRecording"_s);
    }

    void aHeldKeyPressesOnce_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("afterAMeeting"); // else on the ready page
        QTest::addColumn<int>("starts");
        QTest::addColumn<MeetingState>("state");
        QTest::addColumn<QString>("focused");
        QTest::newRow("Return held on Start Recording")
            << int(Qt::Key_Return) << false << 1 << MeetingState::recording << u"pause"_s;
        QTest::newRow("Space held on Start Recording")
            << int(Qt::Key_Space) << false << 1 << MeetingState::recording << u"pause"_s;
        QTest::newRow("Space held on New Meeting")
            << int(Qt::Key_Space) << true << 0 << MeetingState::idle << u"startRecording"_s;
        QTest::newRow("Enter held on New Meeting")
            << int(Qt::Key_Enter) << true << 0 << MeetingState::idle << u"startRecording"_s;
    }

    // A key held on a meeting button, as the X server reports a held key: after the first press,
    // pairs of release and press that Qt does not mark as repeats. The keyboard passes on to the
    // next button (Pause once the meeting records, Start Recording on the ready page); the
    // repeats press nothing there, nor the first button again.
    void aHeldKeyPressesOnce()
    {
        QFETCH(int, key);
        QFETCH(bool, afterAMeeting);
        QFETCH(int, starts);
        QFETCH(MeetingState, state);
        QFETCH(QString, focused);
        KeychainService::saveOpenAIKey(u"sk-test"_s);
        const auto forget = qScopeGuard([] { KeychainService::saveOpenAIKey(QString()); });
        if (afterAMeeting) {
            m_manager->setSummary(minutes());
            m_manager->setState(MeetingState::completed);
        }
        MeetingView &page = openPage();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        page.findChild<QWidget *>(afterAMeeting ? u"newMeeting"_s : u"startRecording"_s)->setFocus(Qt::TabFocusReason);
        const auto keyboardOn = [](const QString &name) {
            return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == name;
        };
        // Held 1.5 s at least; once a meeting started, on until it records with the keyboard on
        // Pause, and then a while, so that repeats meet Pause.
        int onPause = 0;
        PageDriver::holdKey(&page, key, 50, [&] {
            if (m_capture->starts == 0)
                return false;
            if (m_manager->state() == MeetingState::recording && keyboardOn(u"pause"_s))
                ++onPause;
            return onPause < 10;
        });
        QTRY_COMPARE(m_manager->state(), state);
        QCOMPARE(m_capture->starts, starts);
        QVERIFY2(keyboardOn(focused), qPrintable(QApplication::focusWidget()->objectName()));
        const QString log = FileLogger::shared().readLog();
        QCOMPARE(log.count(u"[MeetingSessionManager] Meeting started"_s), starts);
        QVERIFY2(!log.contains(u"[MeetingSessionManager] Meeting paused"_s), qPrintable(log));
    }

    void aWholeMeetingFromThePage()
    {
        // The speech and chat services on loopback: one speaker-labelled chunk, then minutes.
        MockHttpServer http;
        http.setHandler([](const MockRequest &request) {
            if (request.path.startsWith("/v1/audio/transcriptions")) {
                const QJsonArray parts{
                    QJsonObject{{u"speaker"_s, u"A"_s},
                                {u"text"_s, u"Costs rose again."_s},
                                {u"start"_s, 0.5},
                                {u"end"_s, 2.0}},
                    QJsonObject{
                        {u"speaker"_s, u"B"_s}, {u"text"_s, u"那就削减差旅。"_s}, {u"start"_s, 2.5}, {u"end"_s, 4.0}}};
                return MockResponse::json(
                    200, QJsonDocument(QJsonObject{{u"text"_s, u"..."_s}, {u"segments"_s, parts}}).toJson());
            }
            const QString minutes = uR"({"title":"Budget review","keyPoints":["Costs rose"],)"
                                    uR"("decisions":["Cut travel"],"actionItems":["B: tell the team"]})"_s;
            const QJsonObject message{{u"role"_s, u"assistant"_s}, {u"content"_s, minutes}};
            return MockResponse::json(
                200,
                QJsonDocument(QJsonObject{{u"choices"_s, QJsonArray{QJsonObject{{u"message"_s, message}}}}}).toJson());
        });
        PageDriver::applySettings({{u"openaiBaseURL"_s, http.url().toString()}, {u"llmProvider"_s, u"openai"_s}});
        KeychainService::saveOpenAIKey(u"sk-openai"_s);
        KeychainService::saveAPIKey(u"sk-chat"_s);
        m_running->applications = {app(u"org.kde.kate"_s, u"Kate"_s), app(u"Zoom"_s, u"Zoom"_s)};

        // The page proposes the meeting application that runs; a person starts.
        MeetingView &page = openPage();
        QCOMPARE(appPicker()->currentText(), u"Zoom"_s);
        PageDriver::act(&page, u"click|startRecording"_s);
        QTRY_COMPARE(m_manager->state(), MeetingState::recording);
        QCOMPARE(m_capture->source, std::optional<AudioSource>(AudioSource::systemAudio(u"Zoom"_s)));
        QVERIFY(m_capture->play(FakeMeetingAudioCapture::Controls::tone(4)));
        m_clock->advance(4s);
        QTRY_COMPARE(m_page->findChild<MeetingControlBar *>()->clockText(), u"00:04"_s);
        PageDriver::act(&page, u"click|pause"_s);
        QVERIFY(shown(u"pausedLabel"_s));
        PageDriver::act(&page, u"click|resume"_s);

        // Ending transcribes the last chunk with its speakers and makes the minutes.
        PageDriver::act(&page, u"click|endMeeting"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->state(), MeetingState::completed, 10000);
        auto *transcript = page.findChild<TranscriptListView *>();
        QCOMPARE(transcript->transcriptModel()->rowText(0), u"00:00 A: Costs rose again."_s);
        QCOMPARE(transcript->transcriptModel()->rowText(1), u"00:02 B: 那就削减差旅。"_s);
        QCOMPARE(content()->objectName(), u"meetingSummary"_s);
        QCOMPARE(page.findChild<QLabel *>(u"summaryTitle"_s)->text(), u"Budget review"_s);
        PageDriver::act(&page, u"click|copy"_s);
        QVERIFY(QGuiApplication::clipboard()->text().contains(u"Budget review"_s));
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(u"file"_s, &catcher, "open");
        PageDriver::act(&page, u"click|openFolder"_s);
        QDesktopServices::unsetUrlHandler(u"file"_s);
        QCOMPARE(catcher.opened.size(), 1);
        QVERIFY(
            QDir(catcher.opened.first().toLocalFile()).entryList(QDir::Dirs).join(u'|').contains(u"Budget review"_s));
    }

    void screenshotsOfEveryState()
    {
        m_running->applications = {app(u"org.kde.kate"_s, u"Kate"_s), app(u"teams-for-linux"_s, u"Teams for Linux"_s),
                                   app(u"firefox"_s, u"Firefox"_s)};
        PageDriver::applySettings({{u"meetingPromptHint"_s, u"Mira, Jonas, OKR"_s}});
        MeetingView &page = openPage();
        QCOMPARE(m_manager->audioSource(), AudioSource::systemAudio(u"teams-for-linux"_s));
        shot(u"meeting-idle"_s);

        m_manager->setErrorMessage(u"OpenAI API key not configured. Required for batch transcription."_s);
        shot(u"meeting-idle-error"_s);
        m_manager->setErrorMessage(std::nullopt);

        m_manager->setSegments(conversation());
        m_manager->setState(MeetingState::recording);
        recordFor(754s);
        m_manager->setCurrentStreamingText(u"那我们下周一再确认一下时间 📅"_s);
        QTRY_COMPARE(page.findChild<MeetingControlBar *>()->clockText(), u"12:34"_s);
        shot(u"meeting-recording"_s);

        m_manager->audioRecorder()->pauseRecording();
        m_manager->setState(MeetingState::paused);
        m_manager->setCurrentStreamingText(QString());
        shot(u"meeting-paused"_s);

        m_manager->audioRecorder()->stopRecording();
        m_manager->setState(MeetingState::summarizing);
        shot(u"meeting-summarizing"_s);

        m_manager->setSummary(minutes());
        m_manager->setState(MeetingState::completed);
        shot(u"meeting-completed"_s);
    }
};

MQ_TEST_MAIN(TestMeetingPage)
#include "tst_meetingpage.moc"
