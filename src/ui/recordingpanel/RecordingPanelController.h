#pragma once

#include "dictation/RecordingPanel.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

class AudioRecorder;
class RecordingPanelView;
class RecordingPanelViewModel;
class StreamingTranscriber;
class QWidget;

/// The floating recording panel at the bottom centre of the primary screen. It never takes the
/// keyboard focus; clicks pass through it except on an error, whose buttons respond. The panel
/// exists only while it is on screen; the view model lives as long as the controller.
/// Main thread only.
class RecordingPanelController : public QObject, public RecordingPanel
{
    Q_OBJECT
public:
    struct Options
    {
        std::chrono::milliseconds clockInterval{100};
        std::chrono::milliseconds cancelledHideDelay{800};
        std::chrono::milliseconds errorHideDelay{5000};
        /// Reads the elapsed time on each clock tick; unset reads `recordingDuration()`.
        std::function<double(const AudioRecorder &)> readDuration;
        /// Carries out a remedy; unset uses the settings notification and the desktop's settings.
        std::function<void(ErrorAction)> performRemedy;
    };

    static constexpr int compactWidth = 300;
    static constexpr int compactHeight = 70;
    static constexpr int errorWidth = 340;
    static constexpr int errorHeight = 120;
    static constexpr int bottomMargin = 40;

    explicit RecordingPanelController(QObject *parent = nullptr);
    explicit RecordingPanelController(Options options, QObject *parent = nullptr);
    ~RecordingPanelController() override;

    void show(AudioRecorder *audioRecorder, StreamingTranscriber *streamingTranscriber) override;
    void showThinking() override;
    void showCancelled() override;
    void showError(const QString &title, const QString &message, std::optional<ErrorAction> action) override;
    void hide() override;

    RecordingPanelViewModel *viewModel() const { return m_viewModel; }
    /// The panel window, or null while nothing is shown.
    QWidget *panel() const { return m_panel; }
    RecordingPanelView *view() const;
    /// The clock or a level subscription is running.
    bool isObserving() const;
    bool isAutoHidePending() const { return m_dismissTimer.isActive(); }

private:
    void ensurePanel(int width, int height, bool interactive);
    void stopObservers();
    void cancelAutoHide();
    void scheduleAutoHide(std::chrono::milliseconds delay);
    void resetLevels();
    void handleErrorAction(ErrorAction action);
    void deliverPendingPower();

    Options m_options;
    RecordingPanelViewModel *m_viewModel;
    QPointer<QWidget> m_panel;
    QPointer<RecordingPanelView> m_view;
    QTimer m_timer;
    QTimer m_dismissTimer;
    QPointer<AudioRecorder> m_recorder;
    QMetaObject::Connection m_cancellable;
    QMetaObject::Connection m_streamingCancellable;
    /// The latest level not yet handed to the view model; it goes on the next frame.
    std::optional<float> m_pendingPower;
    /// Bumped by stopObservers(): values already queued from an old subscription are dropped.
    quint64 m_subscription = 0;
};
