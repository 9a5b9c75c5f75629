#include "RecordedWav.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype headerSize = 44;

RecordedWav failed(RecordedWav wav, const QString &problem)
{
    wav.problem = problem;
    return wav;
}

} // namespace

RecordedWav RecordedWav::parse(const QByteArray &bytes)
{
    RecordedWav wav;
    const auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    const auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };
    if (bytes.size() < headerSize || bytes.left(4) != "RIFF" || bytes.mid(8, 4) != "WAVE" || bytes.mid(12, 4) != "fmt ")
        return failed(wav, u"not a WAVE header (%1 bytes)"_s.arg(bytes.size()));
    if (u32(16) != 16 || bytes.mid(36, 4) != "data")
        return failed(wav, u"unexpected chunk layout"_s);
    wav.format = u16(20);
    wav.channels = u16(22);
    wav.rate = u32(24);
    wav.byteRate = u32(28);
    wav.blockAlign = u16(32);
    wav.bits = u16(34);
    if (u32(4) != quint32(bytes.size() - 8))
        return failed(wav, u"RIFF size %1 for a file of %2 bytes"_s.arg(u32(4)).arg(bytes.size()));
    const quint32 dataBytes = u32(40);
    if (dataBytes != quint32(bytes.size() - headerSize) || dataBytes % 4 != 0)
        return failed(wav, u"data size %1 for %2 bytes of samples"_s.arg(dataBytes).arg(bytes.size() - headerSize));
    if (wav.format != 3 || wav.bits != 32 || wav.channels != 1 || wav.blockAlign != 4 || wav.rate == 0 ||
        wav.byteRate != wav.rate * 4)
        return failed(wav, u"not 32-bit float mono: format %1, %2 channels, %3 bits, block %4, %5 Hz, %6 bytes/s"_s
                               .arg(wav.format)
                               .arg(wav.channels)
                               .arg(wav.bits)
                               .arg(wav.blockAlign)
                               .arg(wav.rate)
                               .arg(wav.byteRate));
    wav.samples.resize(dataBytes / 4);
    for (size_t i = 0; i < wav.samples.size(); ++i)
        wav.samples[i] = qFromLittleEndian<float>(bytes.constData() + headerSize + qsizetype(i) * 4);
    wav.valid = true;
    return wav;
}

RecordedWav RecordedWav::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failed(RecordedWav(), u"cannot open %1: %2"_s.arg(path, file.errorString()));
    return parse(file.readAll());
}

double RecordedWav::seconds() const
{
    return rate == 0 ? 0 : double(samples.size()) / rate;
}

double RecordedWav::peak() const
{
    double peak = 0;
    for (float s : samples)
        peak = std::max(peak, double(std::fabs(s)));
    return peak;
}

double RecordedWav::rms(const std::vector<float> &samples)
{
    double sum = 0;
    for (float s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}
