#pragma once

#include "platform/fake/FakeAudioCapture.h"

#include <QString>

class FakeMonotonicClock;

/// A fake microphone that plays a WAV file: the file's samples go to a running FakeAudioCapture
/// in 0.1 s buffers while a fake clock moves on by each buffer's length, so a recorder measures
/// the file's length without any wait.
namespace WavPlayback {

/// Writes `seconds` of a sine at 16 kHz (32-bit float, mono) to a new file at `path`.
bool writeTone(const QString &path, double seconds, float amplitude = 0.5f, double frequency = 440);
/// Plays the WAV (32-bit float, mono, 16 kHz) into `microphone`; false when the file cannot be
/// read or the capture is not running.
bool play(FakeAudioCapture::Controls &microphone, FakeMonotonicClock &clock, const QString &path);

} // namespace WavPlayback
