#pragma once

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <memory>
#include <optional>

/// A request body that can be read once and not rewound. Qt resends a request on its own
/// when a connection drops before the reply starts, which would send the same request twice;
/// with a body that cannot be rewound the request fails instead.
///
/// The body is `head`, then optionally the first `fileSize` bytes of an open file, then
/// `tail`. The file is read in large blocks as the upload goes, so it is never held in memory
/// whole. Main thread (Qt reads the device on the thread of the request's manager).
class OneShotUploadDevice : public QIODevice
{
    Q_OBJECT
public:
    explicit OneShotUploadDevice(QByteArray data, QObject *parent = nullptr);
    /// `file` must be open for reading at its start; only its first `fileSize` bytes are sent.
    OneShotUploadDevice(QByteArray head, std::unique_ptr<QFile> file, qint64 fileSize, QByteArray tail,
                        QObject *parent = nullptr);
    ~OneShotUploadDevice() override;

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    bool seek(qint64 pos) override;
    bool reset() override { return false; }

    /// Length of the whole body.
    qint64 totalSize() const { return m_head.size() + m_fileSize + m_tail.size(); }
    /// The file's path and the file system's reason when the file could not be read to its
    /// declared length during the upload.
    struct FileError
    {
        QString path;
        QString reason;
    };
    std::optional<FileError> fileError() const { return m_fileError; }

    /// Bytes read from the file per block.
    static constexpr qint64 blockSize = 256 * 1024;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    bool fillBlock();

    QByteArray m_head;
    std::unique_ptr<QFile> m_file;
    qint64 m_fileSize = 0;
    QByteArray m_tail;
    qint64 m_offset = 0; ///< bytes of the body handed out so far
    QByteArray m_block;  ///< the part of the file read ahead and not yet handed out
    qint64 m_blockPos = 0;
    qint64 m_fileRead = 0; ///< bytes read from the file so far
    std::optional<FileError> m_fileError;
};
