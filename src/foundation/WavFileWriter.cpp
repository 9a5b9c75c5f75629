#include "foundation/WavFileWriter.h"

#include <QtEndian>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

void put32(QByteArray &bytes, quint32 value)
{
    char raw[4];
    qToLittleEndian(value, raw);
    bytes.append(raw, 4);
}

void put16(QByteArray &bytes, quint16 value)
{
    char raw[2];
    qToLittleEndian(value, raw);
    bytes.append(raw, 2);
}

// A sound server can hand over samples past full scale (a downmix that adds channels up). Float
// WAVE would keep them, but readers of a recording take ±1 as full scale: clipped here as the
// 16-bit live chunks are, and not-a-number as silence, as there.
float withinFullScale(float sample)
{
    return std::isnan(sample) ? 0.0f : std::clamp(sample, -1.0f, 1.0f);
}

// RIFF sizes are 32-bit; a longer recording keeps a header that stays within them.
constexpr qint64 maxDataBytes = (qint64(std::numeric_limits<quint32>::max()) - WavFileWriter::headerSize) & ~qint64(3);

} // namespace

WavFileWriter::WavFileWriter(int sampleRate) : m_sampleRate(sampleRate) {}

WavFileWriter::~WavFileWriter()
{
    finish();
}

QByteArray WavFileWriter::header(int sampleRate, quint32 dataBytes)
{
    constexpr quint16 formatIeeeFloat = 3;
    constexpr quint16 channels = 1;
    constexpr quint16 bitsPerSample = 32;
    constexpr quint16 blockAlign = channels * bitsPerSample / 8;
    QByteArray bytes;
    bytes.reserve(headerSize);
    bytes.append("RIFF", 4);
    put32(bytes, quint32(headerSize - 8) + dataBytes);
    bytes.append("WAVE", 4);
    bytes.append("fmt ", 4);
    put32(bytes, 16);
    put16(bytes, formatIeeeFloat);
    put16(bytes, channels);
    put32(bytes, quint32(sampleRate));
    put32(bytes, quint32(sampleRate) * blockAlign);
    put16(bytes, blockAlign);
    put16(bytes, bitsPerSample);
    bytes.append("data", 4);
    put32(bytes, dataBytes);
    return bytes;
}

bool WavFileWriter::open(const QString &path)
{
    m_file.setFileName(path);
    m_dataBytes = 0;
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    if (m_file.write(header(m_sampleRate, 0)) != headerSize || !m_file.flush()) {
        m_file.close();
        return false;
    }
    return true;
}

bool WavFileWriter::write(const float *samples, qsizetype count)
{
    if (!m_file.isOpen() || count <= 0)
        return m_file.isOpen();
    const auto room = qsizetype((maxDataBytes - m_dataBytes) / qint64(sizeof(float)));
    const qsizetype wanted = qMin(count, room);
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "samples are written in host order");
    std::array<float, 1024> clipped;
    for (qsizetype done = 0; done < wanted;) {
        const qsizetype part = qMin(wanted - done, qsizetype(clipped.size()));
        std::transform(samples + done, samples + done + part, clipped.begin(), withinFullScale);
        const qint64 bytes = qint64(part) * qint64(sizeof(float));
        const qint64 written = m_file.write(reinterpret_cast<const char *>(clipped.data()), bytes);
        if (written > 0)
            m_dataBytes += written;
        if (written != bytes)
            return false;
        done += part;
    }
    return wanted == count;
}

bool WavFileWriter::finish()
{
    if (!m_file.isOpen())
        return true;
    // A short write can leave a partial sample at the end: the header covers whole samples only.
    const quint32 dataBytes = quint32(m_dataBytes & ~qint64(3));
    bool ok = m_file.flush();
    ok = m_file.seek(0) && ok;
    ok = m_file.write(header(m_sampleRate, dataBytes)) == headerSize && ok;
    m_file.close();
    return ok;
}
