#pragma once

#include <QString>

/// What is known of the sound server (PulseAudio, or PipeWire's PulseAudio service) and of
/// its default source.
struct AudioServerState
{
    enum class Server {
        connecting,  ///< no answer yet: starting up, or a server that hangs
        unreachable, ///< none running, or the connection failed or broke
        ready,
    };
    Server server = Server::connecting;
    QString defaultSource; ///< its name; empty when the server has none
    /// The default source records what an output plays (the server's fallback when there is
    /// no microphone), not a microphone.
    bool defaultSourceIsMonitor = false;
    QString lastError; ///< why the server was lost or never reached, in its own words

    bool reachable() const { return server == Server::ready; }
    bool hasMicrophone() const { return reachable() && !defaultSource.isEmpty() && !defaultSourceIsMonitor; }
    /// What was found, for the log.
    QString summary() const;
};

/// The sound server as the permission checks see it. Any thread; never blocks.
class AudioServerProbe
{
public:
    virtual ~AudioServerProbe() = default;
    /// What is known at this moment.
    virtual AudioServerState state() const = 0;
    /// Asks the server afresh in the background (a connection attempt now, when there is no
    /// connection); later state() calls see the answer. Returns at once.
    virtual void recheck() = 0;
};
