#include "TestMain.h"

#include "foundation/Settings.h"
#include "services/KeychainService.h"
#include "speech/live/LiveAudioChunk.h"
#include "speech/live/PcmResampler.h"
#include "speech/live/RealtimeTranscriptionProviderType.h"

#include <QtEndian>
#include <cmath>
#include <limits>
#include <vector>

using namespace Qt::StringLiterals;
using Type = RealtimeTranscriptionProviderType;

Q_DECLARE_METATYPE(Type)
Q_DECLARE_METATYPE(std::vector<float>)
Q_DECLARE_METATYPE(std::vector<qint16>)

namespace {

std::vector<qint16> samplesOf(const QByteArray &pcm)
{
    std::vector<qint16> samples(size_t(pcm.size() / 2));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = qFromLittleEndian<qint16>(pcm.constData() + 2 * i);
    return samples;
}

QByteArray sine(double frequency, int count, double amplitude = 16000)
{
    QByteArray pcm(count * 2, Qt::Uninitialized);
    for (int i = 0; i < count; ++i)
        qToLittleEndian(qint16(std::lround(amplitude * std::sin(2 * M_PI * frequency * i / 16000.0))),
                        pcm.data() + 2 * i);
    return pcm;
}

/// Power of `frequency` in Hann-windowed samples at `rate` (Goertzel).
double power(const std::vector<double> &samples, double frequency, double rate)
{
    const double coefficient = 2 * std::cos(2 * M_PI * frequency / rate);
    double previous = 0, beforePrevious = 0;
    for (const double sample : samples) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    return previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
}

std::vector<double> hann(const std::vector<qint16> &samples, size_t from, size_t count)
{
    std::vector<double> windowed(count);
    for (size_t i = 0; i < count; ++i)
        windowed[i] = samples[from + i] * 0.5 * (1 - std::cos(2 * M_PI * double(i) / double(count - 1)));
    return windowed;
}

double rms(const std::vector<qint16> &samples, size_t from, size_t count)
{
    double sum = 0;
    for (size_t i = from; i < from + count; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(count));
}

} // namespace

/// The live services' choice, the live audio chunk format and the 16 → 24 kHz resampler.
class TestLiveTranscription : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Settings::initialize(); }

    void serviceTable()
    {
        using namespace RealtimeTranscriptionProviderTypes;
        QCOMPARE(allCases().size(), size_t(2));
        QCOMPARE(allCases()[0].value, Type::openai);
        QCOMPARE(allCases()[1].value, Type::assemblyai);
        QCOMPARE(rawValue(Type::openai), u"openai"_s);
        QCOMPARE(rawValue(Type::assemblyai), u"assemblyai"_s);
        QCOMPARE(id(Type::assemblyai), u"assemblyai"_s);
        QCOMPARE(displayName(Type::openai), u"OpenAI Realtime"_s);
        QCOMPARE(displayName(Type::assemblyai), u"AssemblyAI"_s);
        QCOMPARE(keyAccount(Type::openai), u"openai-api-key"_s);
        QCOMPARE(keyAccount(Type::assemblyai), u"assemblyai-api-key"_s);
        QCOMPARE(fromRawValue(u"assemblyai"_s), std::optional<Type>(Type::assemblyai));
        QCOMPARE(fromRawValue(u"AssemblyAI"_s), std::nullopt);
        // Each row builds its own service.
        QCOMPARE(makeProvider(Type::openai)->metaObject()->className(), "OpenAIRealtimeProvider");
        QCOMPARE(makeProvider(Type::assemblyai)->metaObject()->className(), "AssemblyAIRealtimeProvider");

        KeychainService::clearCache();
        KeychainService::saveOpenAIKey(u"sk-openai"_s);
        QCOMPARE(loadKey(Type::openai), std::optional<QString>(u"sk-openai"_s));
        QCOMPARE(loadKey(Type::assemblyai), std::nullopt);
        KeychainService::saveAssemblyAIKey(u"aai-key"_s);
        QCOMPARE(loadKey(Type::assemblyai), std::optional<QString>(u"aai-key"_s));
        KeychainService::clearCache();
    }

    void storedChoice_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid: absent
        QTest::addColumn<Type>("type");
        QTest::newRow("absent gives OpenAI") << QVariant() << Type::openai;
        QTest::newRow("assemblyai gives AssemblyAI") << QVariant(u"assemblyai"_s) << Type::assemblyai;
        QTest::newRow("openai gives OpenAI") << QVariant(u"openai"_s) << Type::openai;
        QTest::newRow("another case gives OpenAI") << QVariant(u"AssemblyAI"_s) << Type::openai;
        QTest::newRow("an empty text gives OpenAI") << QVariant(u""_s) << Type::openai;
        QTest::newRow("a number gives OpenAI") << QVariant(1) << Type::openai;
    }

    void storedChoice()
    {
        QFETCH(QVariant, stored);
        QFETCH(Type, type);
        if (stored.isValid())
            Settings::setValue(u"realtimeTranscriptionProvider"_s, stored);
        else
            Settings::remove(u"realtimeTranscriptionProvider"_s);
        QCOMPARE(RealtimeTranscriptionProviderTypes::current(), type);
    }

    void chunkFormat_data()
    {
        QTest::addColumn<std::vector<float>>("input");
        QTest::addColumn<std::vector<qint16>>("output");
        const float nan = std::numeric_limits<float>::quiet_NaN();
        QTest::newRow("silence, full scale and half scale") << std::vector<float>{0.0f, 1.0f, -1.0f, 0.5f, -0.5f}
                                                            << std::vector<qint16>{0, 32767, -32767, 16383, -16383};
        QTest::newRow("beyond full scale is limited")
            << std::vector<float>{1.5f, -2.0f, 100.0f} << std::vector<qint16>{32767, -32767, 32767};
        QTest::newRow("products are truncated toward zero")
            << std::vector<float>{0.99999f, -0.99999f, 1e-9f, -1e-9f} << std::vector<qint16>{32766, -32766, 0, 0};
        QTest::newRow("a sample that is no number becomes silence")
            << std::vector<float>{nan, 0.25f} << std::vector<qint16>{0, 8191};
    }

    void chunkFormat()
    {
        QFETCH(std::vector<float>, input);
        QFETCH(std::vector<qint16>, output);
        const std::optional<QByteArray> chunk = LiveAudioChunk::float32ToInt16PCM(input);
        QVERIFY(chunk);
        QCOMPARE(chunk->size(), qsizetype(input.size() * 2));
        QCOMPARE(samplesOf(*chunk), output);
    }

    void chunkIsLittleEndianWithoutHeader()
    {
        const std::vector<float> half{0.5f};
        QCOMPARE(*LiveAudioChunk::float32ToInt16PCM(half), QByteArray("\xff\x3f", 2));
        QCOMPARE(LiveAudioChunk::float32ToInt16PCM({}), std::nullopt);
    }

    void resamplerKeepsTheToneAndAddsNothingAbove8kHz_data()
    {
        QTest::addColumn<double>("frequency");
        QTest::newRow("440 Hz") << 440.0;
        QTest::newRow("1 kHz") << 1000.0;
        QTest::newRow("3 kHz") << 3000.0;
        QTest::newRow("6 kHz") << 6000.0;
        QTest::newRow("7.5 kHz, at the edge of the pass band") << 7500.0;
    }

    void resamplerKeepsTheToneAndAddsNothingAbove8kHz()
    {
        QFETCH(double, frequency);
        const QByteArray input = sine(frequency, 16000);
        PcmResampler resampler;
        QByteArray output;
        for (qsizetype at = 0; at < input.size(); at += 2048)
            output += resampler.process(input.mid(at, 2048));
        QCOMPARE(output.size(), input.size() * 3 / 2);

        const std::vector<qint16> samples = samplesOf(output);
        const size_t from = 1000, count = 12000; // past the filter's start, half a second
        const std::vector<double> windowed = hann(samples, from, count);
        double peakPower = 0, peakFrequency = 0, above8kHz = 0;
        for (double f = 50; f < 12000; f += 10) {
            const double p = power(windowed, f, PcmResampler::outputRate);
            if (p > peakPower) {
                peakPower = p;
                peakFrequency = f;
            }
            if (f >= 8500)
                above8kHz = std::max(above8kHz, p);
        }
        QVERIFY2(std::abs(peakFrequency - frequency) <= 10, qPrintable(QString::number(peakFrequency)));
        const double leak = 10 * std::log10(above8kHz / peakPower);
        QVERIFY2(leak < -70, qPrintable(u"strongest component above 8.5 kHz: %1 dB"_s.arg(leak)));
        // The pass band keeps the level; at the band's edge the filter starts to cut.
        const double gain = 20 * std::log10(rms(samples, from, count) / rms(samplesOf(input), 1000, 8000));
        QVERIFY2(std::abs(gain) < (frequency < 6500 ? 0.1 : 6.0), qPrintable(u"gain %1 dB"_s.arg(gain)));
    }

    void resamplerJoinsChunksWithoutSeams()
    {
        const QByteArray input = sine(1234, 4000);
        PcmResampler whole;
        const QByteArray once = whole.process(input);
        PcmResampler pieces;
        QByteArray joined;
        qsizetype at = 0;
        for (const int size : {2, 14, 2048, 666, 1000, 4270}) {
            joined += pieces.process(input.mid(at, size));
            at += size;
        }
        QCOMPARE(at, input.size());
        QCOMPARE(joined, once);

        // reset() starts a new stream.
        pieces.reset();
        QCOMPARE(pieces.process(input), once);
    }
};

MQ_TEST_MAIN(TestLiveTranscription)
#include "tst_livetranscription.moc"
