#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

/// A recording read back the way a strict reader would. Valid only for a complete 32-bit float
/// mono WAVE in the 44-byte layout (fmt chunk of 16 bytes, data from byte 44) whose RIFF and
/// data sizes match the bytes that are there; otherwise `problem` says what is wrong. The header
/// fields are filled in as far as they could be read, so a test can compare them directly.
struct RecordedWav
{
    bool valid = false;
    QString problem; ///< empty when valid
    quint16 format = 0, channels = 0, blockAlign = 0, bits = 0;
    quint32 rate = 0, byteRate = 0;
    std::vector<float> samples;

    static RecordedWav parse(const QByteArray &bytes);
    static RecordedWav read(const QString &path);

    /// Length in seconds at the header's rate (0 without one).
    double seconds() const;
    double rms() const { return rms(samples); }
    /// The largest absolute sample.
    double peak() const;

    static double rms(const std::vector<float> &samples);
};
