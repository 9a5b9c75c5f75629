#pragma once

#include "platform/desktop/ApplicationIdentity.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <memory>

class PulseContext;

/// What the sound server plays and for whom: its clients, sink inputs and sinks, kept current
/// from the server's events and fetched anew after every reconnection. listing() never waits.
/// Made and destroyed off the loop thread.
class PulseStreamDirectory final : public QObject
{
    Q_OBJECT
public:
    struct Client
    {
        quint32 index = 0;
        SoundOwner owner;
    };
    struct SinkInput
    {
        quint32 index = 0;
        quint32 client = 0;
        quint32 sink = 0;
        /// Its own properties; what it leaves out, its client's.
        SoundOwner owner;
    };
    struct Sink
    {
        quint32 index = 0;
        QByteArray name;
        QByteArray monitorSource;
    };
    struct Listing
    {
        /// The connection it was fetched on (PulseContext::Snapshot::connection); 0: none yet.
        quint64 connection = 0;
        QList<Client> clients;
        QList<SinkInput> sinkInputs;
        QList<Sink> sinks;

        const Sink *sink(quint32 index) const;
    };

    explicit PulseStreamDirectory(std::shared_ptr<PulseContext> pulse);
    ~PulseStreamDirectory() override;

    Listing listing() const;
    /// Whether listing() describes the server as it is connected now.
    bool isCurrent() const;
    const std::shared_ptr<PulseContext> &pulse() const;

Q_SIGNALS:
    /// A new listing is out; emitted on the loop thread.
    void changed();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
