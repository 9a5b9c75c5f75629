#pragma once

#include "MockWebSocketServer.h"

#include "speech/live/WebSocketRealtimeProvider.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// Pieces shared by the tests of the live transcription services: a provider pointed at a mock,
// what its sessions look like on the wire, and what it published and logged.
namespace LiveServiceRig {

enum class Service { openai, assemblyai };

/// Points the service's address setting at `server` (OpenAI's as an http:// base address, as
/// its setting is written) and makes a provider whose every wait is scaled by `timeScale`.
std::unique_ptr<WebSocketRealtimeProvider> makeProvider(Service service, const MockWebSocketServer &server,
                                                        double timeScale = 0.05);
/// The event by which the service confirms a session on connect ("session.created", "Begin").
QJsonObject confirmation(Service service);
/// The text a service gives for a turn: its number on the connection (0, 1, ...) and the audio
/// it heard in it, 16-bit samples (24 kHz for OpenAI, 16 kHz for AssemblyAI).
using Transcript = std::function<QString(int turn, const QByteArray &samples)>;

/// Makes `server` serve each session as the service does today: OpenAI sends "session.created"
/// on connect, answers each "session.update" of a transcription session with "session.updated"
/// and each "input_audio_buffer.commit" with "input_audio_buffer.committed" and the turn's
/// completion (an error when nothing was appended since the last); AssemblyAI sends "Begin" and
/// answers "Terminate" with "Termination". With a `transcript`, the services hear the
/// speech in the audio: OpenAI sends a delta once a turn holds speech and transcribes a turn only
/// when it is committed, or, for a session that asks for its own turn detection, ends each turn
/// after 0.5 s of silence (speech started and stopped, timed in the session's audio, committed,
/// transcribed); AssemblyAI sends a partial "Turn" and ends the turn after 0.6 s of silence, or
/// at "Terminate", with its words timed in the session's audio (`wordTimes` false: words without
/// times, as some of its turns come). `confirmDelayMs` delays the confirmation on connect; `then`
/// runs for every message the connection receives, after the service's answer.
void serveAsToday(MockWebSocketServer &server, Service service, int confirmDelayMs = 0,
                  MockWebSocketServer::FrameScript then = {}, Transcript transcript = {}, bool wordTimes = true);
/// How many events the service sends before the session is set up: OpenAI 2 (created, then
/// updated), AssemblyAI 1 ("Begin").
int setupEvents(Service service);
/// "[RealtimeTranscription] " or "[AssemblyAI] ".
QString logTag(Service service);

/// `samples` samples of the value `value`, as a live audio chunk.
QByteArray chunk(int samples, qint16 value = 1000);
/// The audio chunks a connection received, in order, as 16-bit samples: AssemblyAI's binary
/// frames as they came, OpenAI's appends decoded (at 24 kHz).
QList<QByteArray> audioChunks(Service service, const MockWebSocketConnection &connection);
/// The number of 16 kHz samples behind each of those chunks.
QList<int> chunkSamples(Service service, const MockWebSocketConnection &connection);

/// An event the mock sends, with the provider's clock at that moment.
struct ServiceEvent
{
    double clock = 0;
    QJsonObject event;
};
using ServiceEvents = QList<ServiceEvent>;

QString stateName(RealtimeConnectionState state);
/// Every state the provider publishes from now on, by name.
void recordStates(RealtimeTranscriptionProvider &provider, QStringList &states);

/// The log's lines without their time stamps: "[LEVEL] message". Waits for queued writes.
QStringList logLines();
/// The service's lines but those of the session's opening and confirmation, which every session
/// writes the same.
QStringList sessionLines(Service service);
/// Information lines of the service, as logLines() shows them.
QStringList infoLines(Service service, const QStringList &messages);

/// A confirmed session of a service with the mock, recording what its provider publishes and
/// calls back, and playing the service's events to it one at a time on a clock the test sets.
class RecordedSession : public QObject
{
public:
    struct Options
    {
        QString language = QStringLiteral("auto");
        bool withClock = true;
        bool withCallbacks = true;
        double timeScale = 1;
    };

    RecordedSession(Service service, MockWebSocketServer &server);
    /// Connects, and returns once the mock confirmed the session (false when it did not).
    bool open(const Options &options);
    bool open() { return open(Options()); }

    /// Sends `event` from the mock (as a binary frame when asked) with the clock at `clock`, and
    /// returns once the provider handled it.
    bool play(const QJsonObject &event, double clock = 0, bool binary = false);
    bool play(const ServiceEvents &events);
    bool playText(const QString &message);

    WebSocketRealtimeProvider &provider() { return *m_provider; }
    MockWebSocketConnection &connection() { return *m_connection; }

    double clock = 0;
    QStringList texts;    ///< every published currentText, from the confirmation on
    QStringList segments; ///< "text @ start" per onSegmentCompleted
    QStringList spoken;   ///< "start-end" of its speech per onSegmentCompleted
    QStringList errors;   ///< per onError
    QStringList states;   ///< every published state

private:
    bool waitHandled();

    Service m_service;
    MockWebSocketServer &m_server;
    std::unique_ptr<WebSocketRealtimeProvider> m_provider;
    MockWebSocketConnection *m_connection = nullptr;
    int m_received = 0;
    int m_handled = 0;
};

} // namespace LiveServiceRig

Q_DECLARE_METATYPE(LiveServiceRig::ServiceEvents)
