#pragma once

#include "models/ErrorAction.h"

#include <QString>
#include <optional>

class AudioRecorder;
class StreamingTranscriber;

/// The floating recording panel as the dictation controller drives it. The widget
/// implementation lives in the UI layer; the composition root hands it to core code.
/// Main thread only; no call fails.
///
/// `show` starts the clock and the level subscriptions without stopping earlier ones; every
/// other call stops them first, so callers put one of the others between two `show` calls.
class RecordingPanel
{
public:
    virtual ~RecordingPanel() = default;

    /// The recording display, bound to the recorder's level and clock and, when given, to the
    /// preview text of the transcriber. Neither object is owned; either may be destroyed first.
    virtual void show(AudioRecorder *audioRecorder, StreamingTranscriber *streamingTranscriber) = 0;
    /// The processing display.
    virtual void showThinking() = 0;
    /// The cancellation notice, which hides itself shortly after.
    virtual void showCancelled() = 0;
    /// An error that accepts clicks, with "Dismiss" and, when given, the remedy's button.
    virtual void showError(const QString &title, const QString &message, std::optional<ErrorAction> action) = 0;
    /// Removes the panel.
    virtual void hide() = 0;
};
