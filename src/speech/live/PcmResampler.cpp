#include "speech/live/PcmResampler.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double cutoffHz = 7600;  // the pass band reaches 6.7 kHz, the stop band starts at 8.5 kHz
constexpr double kaiserBeta = 8.6; // about 86 dB of stop-band attenuation

} // namespace

const std::array<PcmResampler::Phase, PcmResampler::up> &PcmResampler::phases()
{
    static const std::array<Phase, up> table = [] {
        constexpr int length = up * tapsPerPhase;
        const double rate = double(inputRate) * up;
        const double fc = cutoffHz / rate;
        const double centre = (length - 1) / 2.0;
        const double norm = std::cyl_bessel_i(0.0, kaiserBeta);
        std::array<double, length> taps{};
        for (int k = 0; k < length; ++k) {
            const double t = k - centre;
            const double x = 2 * fc * t;
            const double sinc = x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            const double ratio = t / centre;
            const double window = std::cyl_bessel_i(0.0, kaiserBeta * std::sqrt(1 - ratio * ratio)) / norm;
            // Gain `up` makes up for the zeros the upsampling inserts.
            taps[k] = up * 2 * fc * sinc * window;
        }
        std::array<Phase, up> phases{};
        for (int p = 0; p < up; ++p)
            for (int j = 0; j < tapsPerPhase; ++j)
                phases[p][tapsPerPhase - 1 - j] = float(taps[p + up * j]);
        return phases;
    }();
    return table;
}

PcmResampler::PcmResampler()
{
    reset();
}

void PcmResampler::reset()
{
    m_window.assign(tapsPerPhase - 1, 0.0f);
    m_offset = 0;
}

QByteArray PcmResampler::process(const QByteArray &chunk)
{
    const qsizetype count = chunk.size() / 2;
    const auto *in = reinterpret_cast<const uchar *>(chunk.constData());
    const qsizetype history = tapsPerPhase - 1;
    m_window.resize(size_t(history + count));
    for (qsizetype i = 0; i < count; ++i)
        m_window[size_t(history + i)] = float(qFromLittleEndian<qint16>(in + 2 * i)) / 32768.0f;

    const auto &filter = phases();
    QByteArray result;
    result.reserve((count * up) / down + 2);
    qint16 sample[1];
    for (qsizetype i = 0; i < count; ++i) {
        // Outputs fall every `down` steps of the upsampled stream; input i sits at up * i.
        for (; m_offset < up; m_offset += down) {
            const Phase &phase = filter[size_t(m_offset)];
            const float *x = m_window.data() + i;
            float sum = 0;
            for (int q = 0; q < tapsPerPhase; ++q)
                sum += phase[size_t(q)] * x[q];
            const float scaled = std::round(sum * 32768.0f);
            qToLittleEndian(qint16(std::clamp(scaled, -32768.0f, 32767.0f)), sample);
            result.append(reinterpret_cast<const char *>(sample), 2);
        }
        m_offset -= up;
    }
    m_window.erase(m_window.begin(), m_window.end() - history);
    return result;
}
