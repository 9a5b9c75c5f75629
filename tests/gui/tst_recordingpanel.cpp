#include "LiveServiceRig.h"
#include "MockWebSocketServer.h"
#include "Screenshot.h"
#include "TestMain.h"

#include "dictation/AudioRecorder.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Settings.h"
#include "services/KeychainService.h"
#include "speech/StreamingTranscriber.h"
#include "ui/recordingpanel/ActivitySpinner.h"
#include "ui/recordingpanel/FrameClock.h"
#include "ui/recordingpanel/PanelText.h"
#include "ui/recordingpanel/PulsingDot.h"
#include "ui/recordingpanel/RecordingPanelController.h"
#include "ui/recordingpanel/RecordingPanelView.h"
#include "ui/recordingpanel/RecordingPanelViewModel.h"
#include "ui/recordingpanel/WaveformView.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QWindow>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(std::optional<ErrorAction>)

namespace {

/// A preview source whose text the test sets.
class ScriptedTranscriber : public StreamingTranscriber
{
public:
    using StreamingTranscriber::setPartialText;
};

/// Counts the times a window is hidden (a flicker shows up as a hide).
class HideCounter : public QObject
{
public:
    int hides = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Hide)
            ++hides;
        return false;
    }
};

/// The panel drawn over a desktop-like backdrop, since it is mostly transparent.
void saveShot(QWidget *panel, const QString &name)
{
    const QPixmap content = panel->grab();
    QPixmap canvas(content.size() + QSize(40, 40));
    QPainter painter(&canvas);
    QLinearGradient gradient(0, 0, canvas.width(), canvas.height());
    gradient.setColorAt(0, QColor(70, 110, 160));
    gradient.setColorAt(1, QColor(210, 200, 180));
    painter.fillRect(canvas.rect(), gradient);
    painter.drawPixmap(20, 20, content);
    painter.end();
    QLabel label;
    label.setPixmap(canvas);
    label.resize(canvas.size());
    QVERIFY(!Screenshot::save(&label, name).isEmpty());
}

QRect expectedFrame(int width, int height)
{
    // The offscreen screen is 1920 × 1080 with nothing reserved.
    return {960 - width / 2, 1080 - 40 - height, width, height};
}

} // namespace

class TestRecordingPanel : public QObject
{
    Q_OBJECT

    double m_duration = 0;
    QList<ErrorAction> m_remedies;

    std::unique_ptr<RecordingPanelController> makeController(std::chrono::milliseconds cancelledHide = 60s,
                                                             std::chrono::milliseconds errorHide = 60s)
    {
        RecordingPanelController::Options options;
        options.cancelledHideDelay = cancelledHide;
        options.errorHideDelay = errorHide;
        options.readDuration = [this](const AudioRecorder &) { return m_duration; };
        options.performRemedy = [this](ErrorAction action) { m_remedies.append(action); };
        return std::make_unique<RecordingPanelController>(std::move(options));
    }

    template <typename T> static T *part(RecordingPanelController &controller, const QString &name)
    {
        return controller.panel() ? controller.panel()->findChild<T *>(name) : nullptr;
    }

    static void verifyNonActivating(QWidget *panel, bool interactive)
    {
        const Qt::WindowFlags flags = panel->windowHandle()->flags();
        QVERIFY(flags.testFlag(Qt::Tool));
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
        QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
        QCOMPARE(flags.testFlag(Qt::WindowTransparentForInput), !interactive);
        QVERIFY(panel->testAttribute(Qt::WA_ShowWithoutActivating));
        QVERIFY(panel->testAttribute(Qt::WA_TranslucentBackground));
        auto *view = panel->findChild<RecordingPanelView *>();
        QCOMPARE(view->testAttribute(Qt::WA_TransparentForMouseEvents), !interactive);
    }

private Q_SLOTS:
    void init()
    {
        m_duration = 0;
        m_remedies.clear();
    }

    void recordingFollowsLevelAndClock()
    {
        auto controller = makeController();
        AudioRecorder recorder;
        controller->show(&recorder, nullptr);
        QWidget *panel = controller->panel();
        QVERIFY(panel && panel->isVisible());
        QCOMPARE(panel->geometry(), expectedFrame(300, 70));
        verifyNonActivating(panel, false);
        QVERIFY(controller->isObserving());

        auto *waveform = part<WaveformView>(*controller, u"waveform"_s);
        auto *elapsed = part<QLabel>(*controller, u"elapsedTime"_s);
        QVERIFY(waveform && elapsed && part<PulsingDot>(*controller, u"dot"_s));
        QCOMPARE(elapsed->text(), u"0:00"_s);
        QVERIFY(!part<QWidget>(*controller, u"previewLine"_s)->isVisible());

        // Levels arrive after the change, on the main loop.
        Q_EMIT recorder.averagePowerChanged(0.5);
        QCOMPARE(controller->viewModel()->power(), 0.0f);
        QTRY_COMPARE(controller->viewModel()->power(), 0.5f);
        QVERIFY(waveform->barHeights().back() >= 0.4 && waveform->barHeights().back() <= 0.6);
        QCOMPARE(waveform->barHeights()[18], 0.1);

        // Without a start time the clock reads 0; then it follows the recorder.
        QTest::qWait(250);
        QCOMPARE(elapsed->text(), u"0:00"_s);
        m_duration = 61.4;
        QTRY_COMPARE(elapsed->text(), u"1:01"_s);
        QCOMPARE(controller->viewModel()->duration(), 61.4);

        for (float level : {0.2f, 0.9f, 0.35f, 0.6f, 0.15f, 0.8f, 0.4f, 0.7f, 0.25f, 0.55f})
            Q_EMIT recorder.averagePowerChanged(level);
        QTRY_COMPARE(controller->viewModel()->power(), 0.55f);
        m_duration = 7.2;
        QTRY_COMPARE(elapsed->text(), u"0:07"_s);
        QTest::qWait(150); // let the last bar finish sliding in
        saveShot(panel, u"recording-panel-recording"_s);
    }

    void previewLineFollowsTranscriber()
    {
        auto controller = makeController();
        AudioRecorder recorder;
        ScriptedTranscriber transcriber;
        controller->show(&recorder, &transcriber);
        auto *preview = part<PanelText>(*controller, u"previewLine"_s);
        auto *view = controller->view();

        transcriber.setPartialText(u"hello there"_s);
        QTRY_VERIFY(preview->isVisible());
        QCOMPARE(preview->text(), u"hello there"_s);
        QCOMPARE(view->cardGeometry().width(), 300); // the line takes the full width
        saveShot(controller->panel(), u"recording-panel-preview"_s);

        const QString longText = u"so this is a rather long sentence that keeps going while the user is still "
                                 u"speaking and it will not fit into two lines of the panel at all, ending here"_s;
        transcriber.setPartialText(longText);
        QTRY_COMPARE(preview->text(), longText);
        const QStringList lines = preview->visibleLines(preview->contentsRect().width());
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.first().startsWith(u"\u2026"_s), qPrintable(lines.first()));
        QVERIFY2(lines.last().endsWith(u"ending here"_s), qPrintable(lines.last()));
        // Both lines and the bars stay whole inside the fixed 70 px frame.
        QVERIFY(view->cardGeometry().top() >= 0 && view->cardGeometry().bottom() < 70);
        QCOMPARE(preview->height(), preview->heightForWidth(preview->width()));
        const QRect bars = part<WaveformView>(*controller, u"waveform"_s)->geometry();
        QVERIFY(preview->geometry().bottom() < part<QWidget>(*controller, u"row"_s)->geometry().top() + bars.top());
        saveShot(controller->panel(), u"recording-panel-preview-long"_s);

        transcriber.setPartialText(QString());
        QTRY_VERIFY(!controller->viewModel()->partialText());
        QVERIFY(!preview->isVisible());
        QVERIFY(view->cardGeometry().width() < 300);

        // After the recording display ends, the transcriber no longer reaches the panel.
        controller->showThinking();
        transcriber.setPartialText(u"late"_s);
        QTest::qWait(50);
        QVERIFY(!controller->viewModel()->partialText());
        QVERIFY(!preview->isVisible());
    }

    void livePreviewGrowsWhileTheUserSpeaks()
    {
        // The real preview on the OpenAI live service, played by a loopback mock.
        Settings::initialize();
        MockWebSocketServer service;
        Settings::setValue(u"openaiBaseURL"_s, u"http://127.0.0.1:%1"_s.arg(service.port()));
        KeychainService::saveOpenAIKey(u"sk-preview"_s);
        LiveServiceRig::serveAsToday(service, LiveServiceRig::Service::openai);
        auto controller = makeController();
        AudioRecorder recorder;
        StreamingTranscriber transcriber;
        transcriber.start(u"en-US"_s);
        controller->show(&recorder, &transcriber);
        auto *preview = part<PanelText>(*controller, u"previewLine"_s);
        QTRY_VERIFY(transcriber.isConnected());
        MockWebSocketConnection &connection = *service.lastConnection();
        transcriber.feedAudioBuffer(std::vector<float>(1024, 0.1f));
        QVERIFY(connection.waitForFrames(2)); // the configuration, then the audio

        QString spoken;
        for (const QString &delta : {u"Please send"_s, u" the quarterly report"_s, u" to the whole team"_s}) {
            connection.sendJson(
                {{u"type"_s, u"conversation.item.input_audio_transcription.delta"_s}, {u"delta"_s, delta}});
            spoken += delta;
            QTRY_COMPARE(controller->viewModel()->partialText(), std::optional<QString>(spoken));
            QTRY_COMPARE(preview->text(), spoken);
        }
        QVERIFY(preview->isVisible());
        saveShot(controller->panel(), u"recording-panel-live-preview"_s);

        // A finished utterance empties the line until the next words arrive.
        connection.sendJson(
            {{u"type"_s, u"conversation.item.input_audio_transcription.completed"_s}, {u"transcript"_s, spoken}});
        QTRY_VERIFY(!controller->viewModel()->partialText());
        QVERIFY(!preview->isVisible());
        transcriber.stop();
        controller->hide();
        KeychainService::clearCache();
    }

    void noTranscriberNoPreview()
    {
        auto controller = makeController();
        AudioRecorder recorder;
        controller->show(&recorder, nullptr);
        QTest::qWait(50);
        QVERIFY(!controller->viewModel()->partialText());
        QVERIFY(!part<QWidget>(*controller, u"previewLine"_s)->isVisible());
    }

    // A service that answers with megabytes must not freeze the panel: only what can show is
    // laid out, and the result is what the same text cut far past the panel's end gives.
    void hugeTextsFitWithoutLayingOutEverything_data()
    {
        QTest::addColumn<int>("elide");
        QTest::addColumn<QString>("text");
        const QString words = u"error body with words that wrap "_s.repeated(250'000); // 8 MB
        const QString emoji = u"👨‍👩‍👧 é 中文 "_s.repeated(500'000);
        QTest::newRow("8 MB message, end cut") << int(Qt::ElideRight) << words;
        QTest::newRow("8 MB preview, beginning cut") << int(Qt::ElideLeft) << words;
        QTest::newRow("emoji sequences, end cut") << int(Qt::ElideRight) << emoji;
        QTest::newRow("emoji sequences, beginning cut") << int(Qt::ElideLeft) << emoji;
    }

    void hugeTextsFitWithoutLayingOutEverything()
    {
        QFETCH(int, elide);
        QFETCH(QString, text);
        const auto mode = Qt::TextElideMode(elide);
        QFont font;
        font.setPixelSize(11);
        const QStringList lines = PanelText::fit(text, font, 300, 2, mode);
        QCOMPARE(lines.size(), 2);
        if (mode == Qt::ElideRight)
            QVERIFY(lines.last().endsWith(u"…"_s));
        else
            QVERIFY(lines.first().startsWith(u"…"_s));
        const QString near = mode == Qt::ElideRight ? text.left(20'000) : text.right(20'000);
        QCOMPARE(lines, PanelText::fit(near, font, 300, 2, mode));
    }

    void hugeErrorMessageIsShownInTwoLines()
    {
        auto controller = makeController();
        controller->showError(u"Transcription Failed"_s,
                              u"Transcription API error (500): "_s + QString(8'000'000, u'x'), std::nullopt);
        QWidget *panel = controller->panel();
        QCOMPARE(panel->geometry(), expectedFrame(340, 120));
        auto *message = part<PanelText>(*controller, u"errorMessage"_s);
        const QStringList lines = message->visibleLines(message->contentsRect().width());
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.first().startsWith(u"Transcription API error"_s));
        QVERIFY(lines.last().endsWith(u"x…"_s));
        saveShot(panel, u"recording-panel-error-huge"_s);
    }

    void previewOnlyInRecordingDisplay_data()
    {
        QTest::addColumn<RecordingPanelMode>("mode");
        QTest::addColumn<bool>("shown");
        QTest::newRow("recording") << RecordingPanelMode::recording() << true;
        QTest::newRow("thinking") << RecordingPanelMode::thinking() << false;
        QTest::newRow("cancelled") << RecordingPanelMode::cancelled() << false;
        QTest::newRow("error") << RecordingPanelMode::error(u"T"_s, u"M"_s) << false;
    }
    void previewOnlyInRecordingDisplay()
    {
        QFETCH(RecordingPanelMode, mode);
        QFETCH(bool, shown);
        RecordingPanelViewModel model;
        RecordingPanelView view(&model);
        view.resize(300, 70);
        view.show();
        model.setPartialText(u"words"_s);
        model.setMode(mode);
        QCOMPARE(view.findChild<QWidget *>(u"previewLine"_s)->isVisible(), shown);
    }

    void thinkingStopsObserversAndAnimatesDots()
    {
        auto controller = makeController();
        AudioRecorder recorder;
        controller->show(&recorder, nullptr);
        QWidget *panel = controller->panel();
        controller->showThinking();
        QCOMPARE(controller->panel(), panel); // the same window, not a new one
        QVERIFY(!controller->isObserving());
        QCOMPARE(panel->geometry(), expectedFrame(300, 70));
        verifyNonActivating(panel, false);

        Q_EMIT recorder.averagePowerChanged(0.8);
        QTest::qWait(50);
        QCOMPARE(controller->viewModel()->power(), 0.0f);

        auto *spinner = part<ActivitySpinner>(*controller, u"spinner"_s);
        auto *text = part<QLabel>(*controller, u"thinkingText"_s);
        QVERIFY(spinner && spinner->isSpinning());
        QCOMPARE(text->width(), 100);
        const QRect place = text->geometry();
        QSet<QString> seen;
        QTRY_VERIFY_WITH_TIMEOUT((seen.insert(text->text()), seen.size() == 4), 5000);
        QCOMPARE(seen, (QSet<QString>{u"thinking"_s, u"thinking."_s, u"thinking.."_s, u"thinking..."_s}));
        QCOMPARE(text->geometry(), place); // the dots never move the row

        QTRY_COMPARE(text->text(), u"thinking..."_s);
        saveShot(panel, u"recording-panel-thinking"_s);

        // The dot timer belongs to the thinking display.
        controller->showCancelled();
        QVERIFY(!controller->view()->isAnimatingDots());
    }

    void levelsBetweenFramesBecomeOneBar()
    {
        auto controller = makeController();
        AudioRecorder recorder;
        controller->show(&recorder, nullptr);
        auto *waveform = part<WaveformView>(*controller, u"waveform"_s);
        QVERIFY(waveform);

        // All of these arrive before the next frame: only the latest is drawn, as one bar.
        for (float level : {0.2f, 0.9f, 0.35f, 0.6f})
            Q_EMIT recorder.averagePowerChanged(level);
        QTRY_COMPARE(controller->viewModel()->power(), 0.6f);
        QCOMPARE(waveform->barHeights()[WaveformView::barCount - 2], 0.1);
        QVERIFY(waveform->barHeights().back() >= 0.5 && waveform->barHeights().back() <= 0.7);
    }

    void animationsRunOnlyWhileSomethingMoves()
    {
        auto controller = makeController();
        AudioRecorder recorder;
        controller->show(&recorder, nullptr);
        auto *waveform = part<WaveformView>(*controller, u"waveform"_s);
        auto *dot = part<PulsingDot>(*controller, u"dot"_s);
        QVERIFY(waveform && dot && dot->isPulsing());
        QVERIFY(FrameClock::shared().isRunning());

        // A new level slides in, then the bars come to rest and stop asking for frames.
        Q_EMIT recorder.averagePowerChanged(0.5);
        QTRY_VERIFY(waveform->isSliding());
        QTRY_VERIFY(!waveform->isSliding());
        QVERIFY(!FrameClock::shared().isSubscribed(waveform));

        // The recording display's frames end with it, and nothing ticks once the panel is gone.
        controller->showThinking();
        QVERIFY(!FrameClock::shared().isRunning());
        auto *spinner = part<ActivitySpinner>(*controller, u"spinner"_s);
        QVERIFY(spinner && spinner->isSpinning());
        controller->hide();
        QVERIFY(!FrameClock::shared().isRunning());
        QVERIFY(!spinner->isSpinning());
        QVERIFY(!controller->isObserving());
        QVERIFY(!controller->isAutoHidePending());

        // Hidden in the middle of a slide: the bars stop asking for frames too.
        controller->show(&recorder, nullptr);
        Q_EMIT recorder.averagePowerChanged(0.9);
        waveform = part<WaveformView>(*controller, u"waveform"_s);
        QTRY_VERIFY(waveform->isSliding());
        controller->hide();
        QVERIFY(!FrameClock::shared().isRunning());
    }

    void cancelledHidesItself()
    {
        auto controller = makeController(800ms); // the real delay; loose bound below
        AudioRecorder recorder;
        controller->show(&recorder, nullptr);
        controller->showCancelled();
        QVERIFY(!controller->isObserving());
        QWidget *panel = controller->panel();
        QVERIFY(panel);
        verifyNonActivating(panel, false);
        QCOMPARE(part<QLabel>(*controller, u"cancelledText"_s)->text(), u"Cancelled"_s);
        QVERIFY(part<QWidget>(*controller, u"cancelledIcon"_s));
        saveShot(panel, u"recording-panel-cancelled"_s);
        QVERIFY(controller->isAutoHidePending());
        QTRY_VERIFY_WITH_TIMEOUT(!controller->panel(), 10000);
        QVERIFY(!controller->isAutoHidePending());
    }

    void errorDisplay_data()
    {
        QTest::addColumn<std::optional<ErrorAction>>("action");
        QTest::addColumn<QString>("shot");
        QTest::newRow("no remedy") << std::optional<ErrorAction>() << u"recording-panel-error"_s;
        QTest::newRow("app settings") << std::optional(ErrorAction::openAppSettings)
                                      << u"recording-panel-error-app-settings"_s;
        QTest::newRow("microphone") << std::optional(ErrorAction::openMicrophoneSettings)
                                    << u"recording-panel-error-microphone"_s;
        QTest::newRow("accessibility") << std::optional(ErrorAction::openAccessibilitySettings)
                                       << u"recording-panel-error-accessibility"_s;
    }
    void errorDisplay()
    {
        QFETCH(std::optional<ErrorAction>, action);
        QFETCH(QString, shot);
        auto controller = makeController();
        controller->showError(
            u"No Microphone Found"_s,
            u"Connect a microphone or choose an input device in the sound settings, then try again."_s, action);
        QWidget *panel = controller->panel();
        QCOMPARE(panel->geometry(), expectedFrame(340, 120));
        verifyNonActivating(panel, true);
        QCOMPARE(controller->viewModel()->errorAction(), action);
        QCOMPARE(part<QLabel>(*controller, u"errorTitle"_s)->text(), u"No Microphone Found"_s);
        QVERIFY(part<PanelText>(*controller, u"errorMessage"_s)->isVisible());

        auto *remedy = part<QPushButton>(*controller, u"remedyButton"_s);
        auto *dismiss = part<QPushButton>(*controller, u"dismissButton"_s);
        QVERIFY(dismiss && dismiss->isVisible());
        QCOMPARE(dismiss->text(), u"Dismiss"_s);
        QCOMPARE(bool(remedy), bool(action));
        // Buttons sit at the right edge of the card, the remedy to the left of "Dismiss".
        const QRect card = controller->view()->cardGeometry();
        QCOMPARE(card.width(), 340);
        QVERIFY(card.height() <= 120);
        const QPoint dismissRight = dismiss->mapTo(controller->view(), dismiss->rect().topRight());
        QCOMPARE(dismissRight.x(), card.right() - 20);
        if (remedy) {
            QCOMPARE(remedy->text(), u"Open Settings"_s);
            QVERIFY(remedy->mapTo(panel, remedy->rect().topRight()).x() < dismiss->mapTo(panel, QPoint()).x());
        }
        saveShot(panel, shot);

        QPushButton *pressed = remedy ? remedy : dismiss;
        QTest::mouseClick(pressed, Qt::LeftButton);
        QVERIFY(!controller->panel()); // hidden at once
        QVERIFY(!controller->isAutoHidePending());
        QCOMPARE(m_remedies, action ? QList<ErrorAction>{*action} : QList<ErrorAction>{});
        QVERIFY(!controller->viewModel()->errorAction());
        QVERIFY(!controller->viewModel()->onAction && !controller->viewModel()->onDismiss);
    }

    void openAppSettingsPostsTheNotification()
    {
        RecordingPanelController controller; // the real remedies
        QSignalSpy spy(&NotificationCenter::shared(), &NotificationCenter::openSettings);
        controller.showError(u"Missing API Key"_s, u"Set your OpenAI API key in Settings to start."_s,
                             ErrorAction::openAppSettings);
        QTest::mouseClick(controller.panel()->findChild<QPushButton *>(u"remedyButton"_s), Qt::LeftButton);
        QCOMPARE(spy.size(), 1);
        QVERIFY(!controller.panel());
    }

    void errorHidesItselfAndReplacesCancelledTimer()
    {
        auto controller = makeController(30ms, 60s);
        controller->showCancelled();
        controller->showError(u"Recording Failed"_s, u"x"_s, std::nullopt);
        QTest::qWait(300); // well past the notice's auto-hide
        QVERIFY(controller->panel());
        QVERIFY(controller->isAutoHidePending());

        auto quick = makeController(60s, 30ms);
        quick->showError(u"Recording Failed"_s, u"x"_s, std::nullopt);
        QTRY_VERIFY(!quick->panel());
    }

    void recordingToErrorResizesWithoutFlicker()
    {
        auto controller = makeController();
        AudioRecorder recorder;
        controller->show(&recorder, nullptr);
        QWidget *panel = controller->panel();
        HideCounter counter;
        panel->installEventFilter(&counter);
        controller->showError(u"Transcription Failed"_s, u"The service did not answer."_s, std::nullopt);
        QCOMPARE(controller->panel(), panel);
        QCOMPARE(panel->geometry(), expectedFrame(340, 120));
        verifyNonActivating(panel, true);
        controller->showThinking();
        QCOMPARE(panel->geometry(), expectedFrame(300, 70));
        verifyNonActivating(panel, false);
        QVERIFY(panel->isVisible());
        QCOMPARE(counter.hides, 0);
    }

    // A notice's pending auto-hide must not take down the next display.
    void displayCancelsPendingAutoHide_data()
    {
        QTest::addColumn<bool>("fromError");
        QTest::addColumn<bool>("toRecording");
        QTest::newRow("cancelled, then recording") << false << true;
        QTest::newRow("cancelled, then thinking") << false << false;
        QTest::newRow("error, then recording") << true << true;
        QTest::newRow("error, then thinking") << true << false;
    }
    void displayCancelsPendingAutoHide()
    {
        QFETCH(bool, fromError);
        QFETCH(bool, toRecording);
        auto controller = makeController(30ms, 30ms);
        AudioRecorder recorder;
        if (fromError)
            controller->showError(u"Recording Failed"_s, u"x"_s, ErrorAction::openMicrophoneSettings);
        else
            controller->showCancelled();
        if (toRecording)
            controller->show(&recorder, nullptr);
        else
            controller->showThinking();
        QVERIFY(!controller->isAutoHidePending());
        QTest::qWait(300);
        QVERIFY(controller->panel() && controller->panel()->isVisible());
        QCOMPARE(controller->isObserving(), toRecording);
        QCOMPARE(controller->viewModel()->mode(),
                 toRecording ? RecordingPanelMode::recording() : RecordingPanelMode::thinking());
        if (toRecording) {
            Q_EMIT recorder.averagePowerChanged(0.4);
            QTRY_COMPARE(controller->viewModel()->power(), 0.4f);
        }
    }

    void hideResetsAndNextPanelStartsAfresh()
    {
        auto controller = makeController();
        AudioRecorder recorder;
        ScriptedTranscriber transcriber;
        controller->show(&recorder, &transcriber);
        Q_EMIT recorder.averagePowerChanged(0.7);
        transcriber.setPartialText(u"words"_s);
        QTRY_VERIFY(controller->viewModel()->partialText());
        controller->showError(u"T"_s, u"M"_s, ErrorAction::openAccessibilitySettings);
        const std::function<void(ErrorAction)> staleAction = controller->viewModel()->onAction;
        QPointer<QWidget> oldPanel = controller->panel();

        controller->hide();
        RecordingPanelViewModel *model = controller->viewModel();
        QVERIFY(!controller->panel());
        QVERIFY(!controller->isObserving());
        QVERIFY(!controller->isAutoHidePending());
        QCOMPARE(model->power(), 0.0f);
        QCOMPARE(model->duration(), 0.0);
        QVERIFY(!model->partialText());
        QVERIFY(!model->errorAction());
        QVERIFY(!model->onAction && !model->onDismiss);
        QCOMPARE(model->mode(), RecordingPanelMode::error(u"T"_s, u"M"_s)); // kept until the next display
        QTRY_VERIFY(!oldPanel);                                             // the window is gone

        // A press that was already on its way does nothing but hide again.
        staleAction(ErrorAction::openAccessibilitySettings);
        QCOMPARE(m_remedies.size(), 1);
        QVERIFY(!controller->panel());

        // Levels queued before the hide do not arrive afterwards.
        Q_EMIT recorder.averagePowerChanged(0.9);
        QTest::qWait(50);
        QCOMPARE(model->power(), 0.0f);

        controller->show(&recorder, nullptr);
        auto *waveform = part<WaveformView>(*controller, u"waveform"_s);
        WaveformView::Bars initial;
        initial.fill(0.1);
        QCOMPARE(waveform->barHeights(), initial);
        QCOMPARE(part<PulsingDot>(*controller, u"dot"_s)->opacity(), 1.0);
        QVERIFY(part<PulsingDot>(*controller, u"dot"_s)->isPulsing());
        QCOMPARE(model->mode(), RecordingPanelMode::recording());
    }

    void secondShowReplacesTheFirstRecorder()
    {
        auto controller = makeController();
        AudioRecorder first, second;
        controller->show(&first, nullptr);
        controller->show(&second, nullptr);
        Q_EMIT first.averagePowerChanged(0.9);
        QTest::qWait(50);
        QCOMPARE(controller->viewModel()->power(), 0.0f);
        Q_EMIT second.averagePowerChanged(0.3);
        QTRY_COMPARE(controller->viewModel()->power(), 0.3f);
        controller->hide();
        Q_EMIT second.averagePowerChanged(0.6);
        QTest::qWait(50);
        QCOMPARE(controller->viewModel()->power(), 0.0f);
    }

    void releasedRecorderLeavesClockHarmless()
    {
        auto controller = makeController();
        auto recorder = std::make_unique<AudioRecorder>();
        m_duration = 12;
        controller->show(recorder.get(), nullptr);
        QTRY_COMPARE(controller->viewModel()->duration(), 12.0);
        recorder.reset();
        m_duration = 30;
        QTest::qWait(300);
        QCOMPARE(controller->viewModel()->duration(), 12.0);
        controller->hide();
    }

    void withoutPanelNothingRuns()
    {
        auto controller = makeController(30ms);
        QVERIFY(!controller->panel());
        controller->hide(); // hiding with nothing shown is harmless
        controller->showCancelled();
        QTRY_VERIFY(!controller->panel());
        QVERIFY(!controller->isObserving());
        QVERIFY(!controller->isAutoHidePending());
    }
};

MQ_TEST_MAIN(TestRecordingPanel)
#include "tst_recordingpanel.moc"
