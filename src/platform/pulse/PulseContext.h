#pragma once

#include "platform/pulse/PulseHandles.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

/// The process's one connection to the sound server (PulseAudio, or PipeWire's PulseAudio
/// service), on a pa_threaded_mainloop of its own. It connects in the background, keeps what it
/// knows of the server in a snapshot that any thread reads at once, follows the server's changes,
/// and connects anew when the connection fails, the server restarts, or it stops answering.
/// Every recorder makes its streams on it (withLock); when a connection ends, its streams fail
/// and the snapshot's `connection` changes with the next one.
///
/// Threads: snapshot() never waits for the server or the loop. The other calls may come from
/// any thread but the loop's own; they hold the mainloop lock briefly (the loop thread holds it
/// only while it dispatches). libpulse callbacks, subscribers and the signals' emission run on
/// the loop thread with the lock held: they must not block. Destroy it off the loop thread.
class PulseContext final : public QObject
{
    Q_OBJECT
public:
    enum class State {
        connecting,  ///< an attempt is under way: the server has not answered yet
        ready,       ///< connected; the snapshot describes the server
        unreachable, ///< the last attempt failed or the connection broke; another follows shortly
    };
    Q_ENUM(State)

    struct SourceInfo
    {
        quint32 index = 0;
        QByteArray name;
        QString description;
        /// A sink's monitor records what that sink plays, not a microphone.
        bool isMonitor = false;
        QByteArray monitorOfSink; ///< that sink's name
        quint32 rate = 0;
        quint8 channels = 0;
    };

    struct SinkInfo
    {
        quint32 index = 0;
        QByteArray name;
        QString description;
        QByteArray monitorSource; ///< the name of the source that records this sink
    };

    struct Snapshot
    {
        State state = State::connecting;
        /// Why the last attempt failed or the connection ended (the server's words, or that it
        /// stopped answering); empty while connected.
        QString lastError;
        /// Counts the connections made so far.
        quint64 connection = 0;
        QString serverName;
        QString serverVersion;
        QByteArray defaultSourceName; ///< as the server names it, even when no such source exists
        QByteArray defaultSinkName;
        std::optional<SourceInfo> defaultSource; ///< present when the default source exists
        std::optional<SinkInfo> defaultSink;
    };

    /// `server`: an address as PULSE_SERVER takes it; empty for libpulse's own choice
    /// (PULSE_SERVER, client.conf, the user's runtime folder). Never starts a server.
    explicit PulseContext(QByteArray server = {}, QObject *parent = nullptr);
    /// Disconnects and stops the thread; no callback runs afterwards.
    ~PulseContext() override;

    /// Starts the thread and the first connection attempt; returns at once.
    void start();

    Snapshot snapshot() const;
    /// Asks afresh in the background: a connection attempt now while disconnected, fresh server
    /// and device info while connected. Returns at once.
    void refresh();
    /// Someone's request went unanswered: unless the server answers within stallTimeout, the
    /// connection is dropped (its streams fail) and a new one started. Returns at once.
    void checkResponsive();
    static constexpr std::chrono::milliseconds stallTimeout{2000};
    /// What the user is told when a request to the server went unanswered.
    static QString noAnswerText();

    /// Runs `f(pa_context *)` with the mainloop lock held. The context is null before the first
    /// attempt, and in any state but PA_CONTEXT_READY between connections.
    template <typename F> decltype(auto) withLock(F &&f)
    {
        const PulseMainloopLock lock(mainloop());
        return std::forward<F>(f)(contextLocked());
    }
    pa_threaded_mainloop *mainloop() const;
    /// The current context; only with the lock held.
    pa_context *contextLocked() const;
    /// Whether `context` is connected (PA_CONTEXT_READY); false for none. With the lock held.
    static bool isReady(pa_context *context);

    /// With the lock held, off the loop thread: waits until `done` holds or `timeout` passes;
    /// whether `done` holds. Callbacks that change what `done` reads call wakeWaiters().
    bool waitLocked(const std::function<bool()> &done, std::chrono::milliseconds timeout);
    /// Wakes every waitLocked(); from a callback on the loop thread.
    void wakeWaiters();

    /// Sound server events: `handler(event, index)` runs for each event of a facility in `mask`
    /// (pa_subscription_mask_t bits; `event` is a pa_subscription_event_type_t), on the loop
    /// thread with the lock held, across reconnections. Returns the id for removeSubscriber(),
    /// after which the handler no longer runs.
    using EventHandler = std::function<void(quint32 event, quint32 index)>;
    int addSubscriber(quint32 mask, EventHandler handler);
    void removeSubscriber(int id);

Q_SIGNALS:
    /// The snapshot changed (connection, default devices, their details).
    void snapshotChanged();
    void stateChanged(PulseContext::State state);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
