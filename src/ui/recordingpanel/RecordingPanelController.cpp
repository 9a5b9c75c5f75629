#include "ui/recordingpanel/RecordingPanelController.h"

#include "dictation/AudioRecorder.h"
#include "foundation/NotificationCenter.h"
#include "services/PermissionsManager.h"
#include "speech/StreamingTranscriber.h"
#include "ui/recordingpanel/FrameClock.h"
#include "ui/recordingpanel/RecordingPanelView.h"
#include "ui/recordingpanel/RecordingPanelViewModel.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <utility>

RecordingPanelController::RecordingPanelController(QObject *parent) : RecordingPanelController(Options{}, parent) {}

RecordingPanelController::RecordingPanelController(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_viewModel(new RecordingPanelViewModel(this))
{
    m_timer.setInterval(m_options.clockInterval);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (!m_recorder)
            return;
        m_viewModel->setDuration(m_options.readDuration ? m_options.readDuration(*m_recorder)
                                                        : m_recorder->recordingDuration());
    });
    m_dismissTimer.setSingleShot(true);
    connect(&m_dismissTimer, &QTimer::timeout, this, &RecordingPanelController::hide);
}

RecordingPanelController::~RecordingPanelController()
{
    stopObservers();
    if (m_view)
        m_view->detach();
    delete m_panel;
}

RecordingPanelView *RecordingPanelController::view() const
{
    return m_view;
}

bool RecordingPanelController::isObserving() const
{
    return m_timer.isActive() || bool(m_cancellable) || bool(m_streamingCancellable);
}

void RecordingPanelController::show(AudioRecorder *audioRecorder, StreamingTranscriber *streamingTranscriber)
{
    // Subscriptions of a previous recording that was never ended would otherwise keep feeding
    // the panel and could no longer be cancelled.
    stopObservers();
    // A pending auto-hide of an earlier notice must not take down this recording's panel.
    cancelAutoHide();
    m_viewModel->setMode(RecordingPanelMode::recording());
    resetLevels();
    ensurePanel(compactWidth, compactHeight, false);

    // Values arrive queued, after the change, like the first one on subscribing.
    const quint64 subscription = m_subscription;
    m_recorder = audioRecorder;
    if (audioRecorder) {
        // The panel takes the latest level on the next frame of its clock, so the levels, the
        // bars and the dot change in one paint.
        FrameClock::shared().subscribe(this, [this] { deliverPendingPower(); });
        m_cancellable = connect(audioRecorder, &AudioRecorder::averagePowerChanged, this, [this](double power) {
            m_pendingPower = float(power);
            FrameClock::shared().requestFrame();
        });
        QMetaObject::invokeMethod(
            this,
            [this, subscription, recorder = QPointer<AudioRecorder>(audioRecorder)] {
                if (subscription == m_subscription && recorder)
                    m_viewModel->setPower(float(recorder->averagePower()));
            },
            Qt::QueuedConnection);
    }
    if (streamingTranscriber) {
        m_streamingCancellable = connect(
            streamingTranscriber, &StreamingTranscriber::partialTextChanged, this,
            [this, subscription](const QString &text) {
                if (subscription == m_subscription)
                    m_viewModel->setPartialText(text);
            },
            Qt::QueuedConnection);
        QMetaObject::invokeMethod(
            this,
            [this, subscription, transcriber = QPointer<StreamingTranscriber>(streamingTranscriber)] {
                if (subscription == m_subscription && transcriber)
                    m_viewModel->setPartialText(transcriber->partialText());
            },
            Qt::QueuedConnection);
    }
    m_timer.start();
}

void RecordingPanelController::showThinking()
{
    stopObservers();
    cancelAutoHide();
    m_viewModel->setMode(RecordingPanelMode::thinking());
    resetLevels();
    ensurePanel(compactWidth, compactHeight, false);
}

void RecordingPanelController::showCancelled()
{
    stopObservers();
    m_viewModel->setMode(RecordingPanelMode::cancelled());
    resetLevels();
    ensurePanel(compactWidth, compactHeight, false);
    scheduleAutoHide(m_options.cancelledHideDelay);
}

void RecordingPanelController::showError(const QString &title, const QString &message,
                                         std::optional<ErrorAction> action)
{
    stopObservers();
    m_viewModel->setMode(RecordingPanelMode::error(title, message));
    m_viewModel->setErrorAction(action);
    resetLevels();
    // Both callbacks go through a guard so that neither keeps the controller alive.
    const QPointer<RecordingPanelController> self(this);
    m_viewModel->onAction = [self](ErrorAction chosen) {
        if (!self)
            return;
        self->handleErrorAction(chosen);
        if (self)
            self->hide();
    };
    m_viewModel->onDismiss = [self] {
        if (self)
            self->hide();
    };
    ensurePanel(errorWidth, errorHeight, true);
    scheduleAutoHide(m_options.errorHideDelay);
}

void RecordingPanelController::hide()
{
    stopObservers();
    cancelAutoHide();
    if (m_panel) {
        m_panel->hide();
        if (m_view)
            m_view->detach();
        // Deleted later: hide() may run inside a click on one of the panel's own buttons.
        m_panel->deleteLater();
    }
    m_panel = nullptr;
    m_view = nullptr;
    resetLevels();
    m_viewModel->setErrorAction(std::nullopt);
    m_viewModel->onAction = nullptr;
    m_viewModel->onDismiss = nullptr;
}

void RecordingPanelController::ensurePanel(int width, int height, bool interactive)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const auto placed = [&](const QPoint &fallback) {
        if (!screen)
            return fallback;
        // Centred, 40 px above the bottom of the area that panels and docks leave free.
        const QRect area = screen->availableGeometry();
        const int x = int(std::lround(area.x() + area.width() / 2.0 - width / 2.0));
        const int y = area.y() + area.height() - bottomMargin - height;
        return QPoint(x, y);
    };

    if (m_panel) {
        // Resized first: the click area that switching input back on gives the window is its
        // size at that moment.
        m_panel->setGeometry(QRect(placed(m_panel->pos()), QSize(width, height)));
        // Switched on the live window: changing the widget's flags would hide and re-show it.
        if (QWindow *window = m_panel->windowHandle())
            window->setFlag(Qt::WindowTransparentForInput, !interactive);
        m_view->setAttribute(Qt::WA_TransparentForMouseEvents, !interactive);
        return;
    }

    // Kept out of the window manager's hands: a reparenting manager wraps a managed window in a
    // frame of its own that swallows the clicks meant to pass through. Unmanaged, the panel is
    // also on every desktop and never handed the focus.
    auto *panel = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                                           Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                                           (interactive ? Qt::WindowFlags() : Qt::WindowTransparentForInput));
    panel->setObjectName(QStringLiteral("recordingPanel"));
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setAttribute(Qt::WA_TranslucentBackground);
    panel->setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new RecordingPanelView(m_viewModel, panel);
    view->setAttribute(Qt::WA_TransparentForMouseEvents, !interactive);
    layout->addWidget(view);
    panel->setGeometry(QRect(placed(QPoint(0, 0)), QSize(width, height)));
    panel->show(); // a newly mapped window is on top; it is never activated
    m_panel = panel;
    m_view = view;
}

void RecordingPanelController::deliverPendingPower()
{
    if (const std::optional<float> power = std::exchange(m_pendingPower, std::nullopt))
        m_viewModel->setPower(*power);
}

void RecordingPanelController::stopObservers()
{
    m_timer.stop();
    FrameClock::shared().unsubscribe(this);
    m_pendingPower.reset();
    disconnect(m_cancellable);
    disconnect(m_streamingCancellable);
    m_cancellable = {};
    m_streamingCancellable = {};
    m_recorder = nullptr;
    ++m_subscription;
}

void RecordingPanelController::cancelAutoHide()
{
    m_dismissTimer.stop();
}

void RecordingPanelController::scheduleAutoHide(std::chrono::milliseconds delay)
{
    m_dismissTimer.start(delay);
}

void RecordingPanelController::resetLevels()
{
    m_viewModel->setPower(0);
    m_viewModel->setDuration(0);
    m_viewModel->setPartialText(std::nullopt);
}

void RecordingPanelController::handleErrorAction(ErrorAction action)
{
    if (m_options.performRemedy) {
        m_options.performRemedy(action);
        return;
    }
    switch (action) {
    case ErrorAction::openAppSettings:
        NotificationCenter::shared().postOpenSettings();
        break;
    case ErrorAction::openMicrophoneSettings:
        PermissionsManager::openMicrophoneSettings();
        break;
    case ErrorAction::openAccessibilitySettings:
        PermissionsManager::openAccessibilitySettings();
        break;
    }
}
