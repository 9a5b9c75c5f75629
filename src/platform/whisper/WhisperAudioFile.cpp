#include "platform/whisper/WhisperAudioFile.h"

#include <QFile>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace WhisperAudioFile {

namespace {

constexpr int engineRate = 16000;

[[noreturn]] void fail(const QString &path, const QString &why)
{
    throw std::runtime_error((u"Could not read the audio file %1: %2"_s.arg(path, why)).toStdString());
}

double sampleAt(const uchar *p, int format, int bits)
{
    if (format == 3 && bits == 32) {
        float value;
        const quint32 raw = qFromLittleEndian<quint32>(p);
        std::memcpy(&value, &raw, sizeof value);
        return std::isfinite(value) ? value : 0.0;
    }
    if (format == 3 && bits == 64) {
        double value;
        const quint64 raw = qFromLittleEndian<quint64>(p);
        std::memcpy(&value, &raw, sizeof value);
        return std::isfinite(value) ? value : 0.0;
    }
    switch (bits) {
    case 8:
        return (int(p[0]) - 128) / 128.0;
    case 16:
        return qFromLittleEndian<qint16>(p) / 32768.0;
    case 24: {
        qint32 value = p[0] | (p[1] << 8) | (p[2] << 16);
        if (value & 0x800000)
            value -= 0x1000000;
        return value / 8388608.0;
    }
    case 32:
        return qFromLittleEndian<qint32>(p) / 2147483648.0;
    }
    return 0;
}

} // namespace

std::vector<float> read16kMono(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(path, file.errorString());
    const QByteArray data = file.readAll();
    if (data.size() < 12 || !data.startsWith("RIFF") || data.mid(8, 4) != "WAVE")
        fail(path, u"not a WAV file"_s);

    int format = 0, channels = 0, rate = 0, bits = 0;
    const uchar *samples = nullptr;
    qint64 sampleBytes = 0;
    qint64 offset = 12;
    while (offset + 8 <= data.size()) {
        const QByteArray id = data.mid(offset, 4);
        const qint64 size = qFromLittleEndian<quint32>(data.constData() + offset + 4);
        const qint64 body = offset + 8;
        const qint64 available = std::min<qint64>(size, data.size() - body);
        const auto *p = reinterpret_cast<const uchar *>(data.constData() + body);
        if (id == "fmt " && available >= 16) {
            format = qFromLittleEndian<quint16>(p);
            channels = qFromLittleEndian<quint16>(p + 2);
            rate = int(qFromLittleEndian<quint32>(p + 4));
            bits = qFromLittleEndian<quint16>(p + 14);
            if (format == 0xFFFE && available >= 26) // extensible: the sub-format's first two bytes
                format = qFromLittleEndian<quint16>(p + 24);
        } else if (id == "data") {
            samples = p;
            sampleBytes = available; // a recording cut short still gives what it holds
            break;
        }
        offset = body + size + (size & 1);
    }
    if (!format)
        fail(path, u"no format chunk"_s);
    if (!samples)
        fail(path, u"no data chunk"_s);
    const bool supported = (format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
                           (format == 3 && (bits == 32 || bits == 64));
    if (!supported || channels < 1 || rate < 1000 || rate > 768000)
        fail(path, u"unsupported sample format"_s);

    const int frameBytes = channels * bits / 8;
    const qint64 frames = sampleBytes / frameBytes;
    std::vector<float> mono(size_t(frames), 0.0f);
    for (qint64 i = 0; i < frames; ++i) {
        double sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += sampleAt(samples + i * frameBytes + c * (bits / 8), format, bits);
        mono[size_t(i)] = float(sum / channels);
    }
    if (rate == engineRate)
        return mono;

    // Linear interpolation is enough for speech recognition input.
    const double step = double(rate) / engineRate;
    const auto outFrames = size_t(std::floor(double(frames) / step));
    std::vector<float> resampled(outFrames);
    for (size_t i = 0; i < outFrames; ++i) {
        const double position = i * step;
        const auto index = size_t(position);
        const double fraction = position - double(index);
        const float next = index + 1 < mono.size() ? mono[index + 1] : mono[index];
        resampled[i] = float(mono[index] * (1 - fraction) + next * fraction);
    }
    return resampled;
}

} // namespace WhisperAudioFile
