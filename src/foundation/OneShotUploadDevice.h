#pragma once

#include <QByteArray>
#include <QIODevice>

/// A request body that can be read once and not rewound. Qt resends a request on its own
/// when a connection drops before the reply starts, which would send the same request twice;
/// with a body that cannot be rewound the request fails instead.
class OneShotUploadDevice : public QIODevice
{
    Q_OBJECT
public:
    explicit OneShotUploadDevice(QByteArray data, QObject *parent = nullptr);

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    bool seek(qint64 pos) override;
    bool reset() override { return false; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    QByteArray m_data;
    qint64 m_offset = 0;
};
