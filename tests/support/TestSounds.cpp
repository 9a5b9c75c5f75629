#include "TestSounds.h"

#include "foundation/WavFileWriter.h"

#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Qt::StringLiterals;

namespace TestSounds {

namespace {

constexpr int rate = 16000;
constexpr size_t window = 320;

double rmsOf(const float *samples, size_t count)
{
    double sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    return count > 0 ? std::sqrt(sum / double(count)) : 0;
}

} // namespace

double rms(const Samples &samples)
{
    return rmsOf(samples.data(), samples.size());
}

double decibels(double value)
{
    return 20 * std::log10(std::max(value, 1e-7));
}

void scaleTo(Samples &samples, double levelDb)
{
    const double gain = std::pow(10, levelDb / 20) / std::max(rms(samples), 1e-9);
    for (float &sample : samples)
        sample = float(sample * gain);
}

Samples spoken(const QString &folder, const QString &voice, const QString &text, double levelDb)
{
    const QString wav = folder + u"/spoken.wav"_s;
    const QString raw = folder + u"/spoken.f32"_s;
    if (QProcess::execute(u"espeak-ng"_s, {u"-v"_s, voice, u"-w"_s, wav, text}) != 0 ||
        QProcess::execute(u"sox"_s, {wav, u"-r"_s, u"16000"_s, u"-c"_s, u"1"_s, u"-e"_s, u"floating-point"_s, u"-b"_s,
                                     u"32"_s, u"-t"_s, u"f32"_s, raw}) != 0)
        return {};
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    Samples samples(size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));

    double loudest = 0;
    for (size_t at = 0; at + window <= samples.size(); at += window)
        loudest = std::max(loudest, rmsOf(samples.data() + at, window));
    size_t first = samples.size();
    size_t last = 0;
    for (size_t at = 0; at + window <= samples.size(); at += window) {
        if (rmsOf(samples.data() + at, window) >= loudest / 100) {
            first = std::min(first, at);
            last = at + window;
        }
    }
    if (first >= last)
        return {};
    Samples words(samples.begin() + qsizetype(first), samples.begin() + qsizetype(last));
    scaleTo(words, levelDb);
    return words;
}

Samples noise(const QString &colour, double seconds, double levelDb, std::mt19937 &random)
{
    std::normal_distribution<double> gauss;
    Samples samples(size_t(seconds * rate));
    double b0 = 0, b1 = 0, b2 = 0, brown = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double white = gauss(random);
        double value = white;
        if (colour == u"pink"_s) {
            b0 = 0.99765 * b0 + white * 0.0990460;
            b1 = 0.96300 * b1 + white * 0.2965164;
            b2 = 0.57000 * b2 + white * 1.0526913;
            value = b0 + b1 + b2 + white * 0.1848;
        } else if (colour == u"brown"_s) {
            brown = 0.995 * brown + white * 0.1;
            value = brown;
        } else if (colour == u"hum"_s) {
            const double t = double(i) / rate;
            value = std::sin(2 * M_PI * 50 * t) + 0.5 * std::sin(2 * M_PI * 150 * t) + 0.05 * white;
        }
        samples[i] = float(value);
    }
    scaleTo(samples, levelDb);
    return samples;
}

Samples inRoom(const Samples &inner, double seconds, double roomDb, std::mt19937 &random)
{
    Samples room = noise(u"pink"_s, std::max(seconds, double(inner.size()) / rate), roomDb, random);
    const size_t offset = (room.size() - inner.size()) / 2;
    for (size_t i = 0; i < inner.size(); ++i)
        room[offset + i] += inner[i];
    return room;
}

bool write(const QString &path, const Samples &samples)
{
    QFile::remove(path);
    WavFileWriter writer(rate);
    return writer.open(path) && writer.write(samples.data(), qsizetype(samples.size())) && writer.finish();
}

} // namespace TestSounds
