#include "foundation/OneShotUploadDevice.h"

#include <cstring>

using namespace Qt::StringLiterals;

OneShotUploadDevice::OneShotUploadDevice(QByteArray data, QObject *parent)
    : OneShotUploadDevice(std::move(data), nullptr, 0, {}, parent)
{
}

OneShotUploadDevice::OneShotUploadDevice(QByteArray head, std::unique_ptr<QFile> file, qint64 fileSize, QByteArray tail,
                                         QObject *parent)
    : QIODevice(parent), m_head(std::move(head)), m_file(std::move(file)), m_fileSize(m_file ? fileSize : 0),
      m_tail(std::move(tail))
{
    open(QIODevice::ReadOnly);
}

OneShotUploadDevice::~OneShotUploadDevice() = default;

qint64 OneShotUploadDevice::bytesAvailable() const
{
    // Past an unreadable file nothing more will come.
    const qint64 left = m_fileError ? 0 : totalSize() - m_offset;
    return left + QIODevice::bytesAvailable();
}

bool OneShotUploadDevice::seek(qint64 pos)
{
    // Only "staying where we are" is possible.
    return pos == m_offset && QIODevice::bytesAvailable() == 0;
}

bool OneShotUploadDevice::fillBlock()
{
    const qint64 wanted = qMin(blockSize, m_fileSize - m_fileRead);
    m_block.resize(wanted);
    m_blockPos = 0;
    const qint64 got = m_file->read(m_block.data(), wanted);
    if (got <= 0) {
        // Shorter than when the upload began, or unreadable: the body can no longer be whole.
        const QString reason = got < 0 ? m_file->errorString() : u"Unexpected end of file"_s;
        m_fileError = FileError{m_file->fileName(), reason};
        m_block.clear();
        setErrorString(reason);
        return false;
    }
    m_block.resize(got);
    m_fileRead += got;
    return true;
}

qint64 OneShotUploadDevice::readData(char *data, qint64 maxSize)
{
    if (m_fileError)
        return -1;
    qint64 done = 0;
    while (done < maxSize && m_offset < totalSize()) {
        const qint64 fileStart = m_head.size();
        const qint64 tailStart = fileStart + m_fileSize;
        qint64 count = 0;
        if (m_offset < fileStart) {
            count = qMin(maxSize - done, fileStart - m_offset);
            std::memcpy(data + done, m_head.constData() + m_offset, size_t(count));
        } else if (m_offset < tailStart) {
            if (m_blockPos >= m_block.size() && !fillBlock())
                return done > 0 ? done : -1;
            count = qMin(maxSize - done, qint64(m_block.size()) - m_blockPos);
            std::memcpy(data + done, m_block.constData() + m_blockPos, size_t(count));
            m_blockPos += count;
        } else {
            count = qMin(maxSize - done, totalSize() - m_offset);
            std::memcpy(data + done, m_tail.constData() + (m_offset - tailStart), size_t(count));
        }
        m_offset += count;
        done += count;
    }
    if (done == 0 && m_offset >= totalSize())
        return -1;
    return done;
}

qint64 OneShotUploadDevice::writeData(const char *, qint64)
{
    return -1;
}
