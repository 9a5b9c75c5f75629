#pragma once

#include <QFile>
#include <QString>
#include <QtGlobal>

/// Writes a WAVE file of 32-bit float mono samples (format tag 3, 44-byte header, samples from
/// byte 44). The header is valid from open() on (holding what finish() last recorded) and
/// complete after finish(). New files only, created 0600. Not thread-safe: one thread at a time.
class WavFileWriter
{
public:
    explicit WavFileWriter(int sampleRate);
    ~WavFileWriter();

    /// Creates the file (fails when it exists). Returns false with errorString() on failure.
    bool open(const QString &path);
    /// Appends samples, clipped to ±1 (a sample that is not a number is written as 0); false
    /// on a write error (what was written still counts).
    bool write(const float *samples, qsizetype count);
    /// Writes the final sizes into the header and closes the file. Safe to call twice.
    bool finish();

    bool isOpen() const { return m_file.isOpen(); }
    QString errorString() const { return m_file.errorString(); }
    qint64 framesWritten() const { return m_dataBytes / qint64(sizeof(float)); }

    static constexpr qint64 headerSize = 44;
    /// The 44-byte header for `dataBytes` bytes of samples.
    static QByteArray header(int sampleRate, quint32 dataBytes);

private:
    int m_sampleRate;
    QFile m_file;
    qint64 m_dataBytes = 0;
};
