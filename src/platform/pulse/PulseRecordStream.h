#pragma once

#include "platform/pulse/PulseHandles.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

/// One record stream of 32-bit float, 16 kHz, mono on a libpulse context; the server converts,
/// with a normalised downmix (never louder than the loudest channel).
/// Everything readable when the server signals data arrives as one block of frames, however
/// the server splits it (monitor streams of single applications come in pieces of a few
/// frames). Every call, the destructor included, with the mainloop lock held; the handlers
/// run on the loop thread with the lock held and must not destroy the stream.
class PulseRecordStream
{
public:
    enum class State {
        connecting,
        ready,
        ended, ///< failed or terminated; no frames follow
    };

    struct Options
    {
        const char *name = "Recording"; ///< as the server lists it
        QByteArray device;              ///< the source's name
        /// Record only this sink input (a monitor stream); `device` is then its sink's monitor.
        std::optional<quint32> monitorSinkInput;
        std::chrono::milliseconds fragment{10};
        bool corked = false;
    };
    /// `samples` holds `frames` floats and lives for the call only.
    using FramesHandler = std::function<void(const float *samples, qsizetype frames)>;
    using StateHandler = std::function<void(State state)>;

    PulseRecordStream(FramesHandler onFrames, StateHandler onState);
    /// Disconnects; no handler runs afterwards.
    ~PulseRecordStream();
    PulseRecordStream(const PulseRecordStream &) = delete;
    PulseRecordStream &operator=(const PulseRecordStream &) = delete;

    /// Asks the server for the stream (on a READY context); false when it refuses at once,
    /// with errorText() saying why. The state handler follows the rest.
    bool connect(pa_context *context, const Options &options);
    State state() const;
    /// The context's last error, in the server's words.
    QString errorText() const;
    void setCorked(bool corked);

private:
    static void streamChanged(pa_stream *stream, void *userdata);
    static void streamRead(pa_stream *stream, size_t bytes, void *userdata);

    FramesHandler m_onFrames;
    StateHandler m_onState;
    pa_context *m_context = nullptr;
    PulseHandle<pa_stream> m_stream;
    std::vector<char> m_bytes; ///< what was read, a split frame's first bytes included
    std::vector<float> m_frames;
};
