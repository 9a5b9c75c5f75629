#include "speech/live/WebSocketRealtimeProvider.h"

#include "foundation/FileLogger.h"
#include "foundation/Graphemes.h"
#include "foundation/NetworkAccess.h"
#include "models/AudioBuffer.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QWebSocket>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// How long a socket closed by us may take for the service's answer before it is cut.
constexpr int closingGraceMs = 2000;

QString describeFailure(const QWebSocket &socket, const QString &error)
{
    if (socket.closeCode() != QWebSocketProtocol::CloseCodeNormal || !socket.closeReason().isEmpty()) {
        QString text = u"The service closed the connection (code %1)"_s.arg(int(socket.closeCode()));
        if (!socket.closeReason().isEmpty())
            text += u": "_s + socket.closeReason();
        return text;
    }
    if (!error.isEmpty())
        return error;
    return u"The service closed the connection"_s;
}

/// The seconds of 16 kHz 16-bit audio in a live chunk.
double chunkSeconds(const QByteArray &chunk)
{
    return double(chunk.size() / 2) / AudioBuffer::sampleRate;
}

/// The seconds of audio in `queue`.
double queueSeconds(const std::deque<QByteArray> &queue)
{
    double seconds = 0;
    for (const QByteArray &chunk : queue)
        seconds += chunkSeconds(chunk);
    return seconds;
}

} // namespace

WebSocketRealtimeProvider::WebSocketRealtimeProvider(QObject *parent) : RealtimeTranscriptionProvider(parent)
{
    m_reconnectTimer.setSingleShot(true);
    m_reconnectTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_reconnectTimer, &QTimer::timeout, this, [this] {
        if (!m_isIntentionalDisconnect)
            performConnect();
    });
    QObject::connect(&m_keepaliveTimer, &QTimer::timeout, this, &WebSocketRealtimeProvider::sendKeepalivePing);
    m_handshakeTimer.setSingleShot(true);
    QObject::connect(&m_handshakeTimer, &QTimer::timeout, this, [this] {
        if (!m_socket || m_socket->state() == QAbstractSocket::ConnectedState || m_isIntentionalDisconnect)
            return;
        Log::error(logTag() + u"Receive error: The WebSocket handshake timed out"_s);
        handleLostConnection();
    });
    m_workingTimer.setSingleShot(true);
    QObject::connect(&m_workingTimer, &QTimer::timeout, this, [this] {
        m_reconnectAttempts = 0;
        Q_EMIT sessionWorking();
    });
    m_silenceTimer.setSingleShot(true);
    QObject::connect(&m_silenceTimer, &QTimer::timeout, this, &WebSocketRealtimeProvider::silenceLasted);
}

void WebSocketRealtimeProvider::connect(const QString &apiKey, const QString &language,
                                        ElapsedTimeProvider elapsedTimeProvider)
{
    if (m_connectionState != RealtimeConnectionState::disconnected) {
        Log::info(logTag() + u"Already connected or connecting, skipping"_s);
        return;
    }
    prepareSession(language);
    m_apiKey = apiKey;
    m_elapsedTimeProvider = std::move(elapsedTimeProvider);
    m_isIntentionalDisconnect = false;
    m_reconnectAttempts = 0;
    performConnect();
}

void WebSocketRealtimeProvider::sendAudio(const QByteArray &chunk)
{
    if (chunk.isEmpty())
        return;
    if (m_connectionState != RealtimeConnectionState::connected) {
        m_audioBufferQueue.push_back(chunk);
        while (qsizetype(m_audioBufferQueue.size()) > maxQueuedChunks)
            m_audioBufferQueue.pop_front();
        return;
    }
    // Just captured: its audio ends now.
    sendOnSession(chunk, std::max(0.0, clockNow() - chunkSeconds(chunk)));
}

void WebSocketRealtimeProvider::dropQueuedAudio(double until)
{
    // The queue runs up to now without a gap: where each chunk begins follows from the newest.
    double start = clockNow() - queueSeconds(m_audioBufferQueue);
    // A chunk that reaches past `until` by less than a sample still ends there.
    constexpr double sample = 1.0 / AudioBuffer::sampleRate;
    while (!m_audioBufferQueue.empty() && start + chunkSeconds(m_audioBufferQueue.front()) <= until + sample) {
        start += chunkSeconds(m_audioBufferQueue.front());
        m_audioBufferQueue.pop_front();
    }
}

void WebSocketRealtimeProvider::sendOnSession(const QByteArray &chunk, double from)
{
    wentOut(from);
    m_sessionSeconds += chunkSeconds(chunk);
    sendChunk(chunk);
}

void WebSocketRealtimeProvider::performConnect()
{
    m_reconnectTimer.stop();
    m_silentSince.reset();
    setConnectionState(m_reconnectAttempts >= 1 ? RealtimeConnectionState::reconnecting
                                                : RealtimeConnectionState::connecting);
    const std::optional<QNetworkRequest> request = makeRequest();
    if (!request) {
        Log::error(logTag() + u"Invalid WebSocket URL"_s);
        setConnectionState(RealtimeConnectionState::disconnected);
        return;
    }
    retireSocket(false);
    m_workingTimer.stop();
    m_sessionSeconds = 0;
    m_sessionAudioStart.reset();
    m_utteranceBoundary.reset();
    // A new session hears a new stream: the utterance in progress went with the last one, whose
    // owner took its partial text as the connection dropped.
    m_segmentStartTime.reset();
    if (!m_currentText.isEmpty())
        setCurrentText(QString());

    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_socket = socket;
    m_socketError.clear();
    const quint64 serial = ++m_socketSerial;
    QObject::connect(socket, &QWebSocket::connected, this, [this, serial] {
        if (serial != m_socketSerial)
            return;
        m_handshakeTimer.stop();
        heardFromService();
        // The service confirms the session next.
        awaitSignOfLife();
        socketOpened();
    });
    QObject::connect(socket, &QWebSocket::pong, this, [this, serial](quint64, const QByteArray &payload) {
        if (serial == m_socketSerial)
            heardPong(payload);
    });
    QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                     [this, serial](const QString &message) { handleMessage(serial, message.toUtf8()); });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this,
                     [this, serial](const QByteArray &message) { handleMessage(serial, message); });
    // A refused or lost connection signals both, the error first. Its text is taken at once;
    // the loss is handled queued, so the socket is never dropped inside its own signal, and
    // once, as dropping it retires the serial.
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, serial] {
        if (serial == m_socketSerial && m_socketError.isEmpty())
            m_socketError = m_socket->errorString();
        handleSocketFailureLater(serial);
    });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, serial] { handleSocketFailureLater(serial); });

    // QWebSocket bounds neither the handshake nor the request.
    m_handshakeTimer.start(scaledMs(handshakeTimeoutSeconds));
    m_keepaliveTimer.start(scaledMs(keepaliveSeconds));
    socket->open(*request);
}

void WebSocketRealtimeProvider::retireSocket(bool closeNormally)
{
    heardFromService();
    if (!m_socket)
        return;
    QWebSocket *socket = m_socket;
    m_socket = nullptr;
    ++m_socketSerial;
    QObject::disconnect(socket, nullptr, this, nullptr);
    // Unparented, so the closing handshake can finish even when this provider goes at once.
    socket->setParent(nullptr);
    if (closeNormally && socket->state() == QAbstractSocket::ConnectedState) {
        QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(closingGraceMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        socket->close(QWebSocketProtocol::CloseCodeNormal);
        return;
    }
    socket->abort();
    socket->deleteLater();
}

void WebSocketRealtimeProvider::handleSocketFailureLater(quint64 serial)
{
    QMetaObject::invokeMethod(
        this,
        [this, serial] {
            if (serial != m_socketSerial || !m_socket || m_isIntentionalDisconnect)
                return;
            const QString failure = describeFailure(*m_socket, m_socketError);
            Log::error(logTag() + u"Receive error: "_s + failure);
            if (refusesSession(int(m_socket->closeCode()))) {
                const QString reason = m_socket->closeReason();
                const QString message = reason.isEmpty() ? failure : reason;
                const QPointer<WebSocketRealtimeProvider> self(this);
                if (const ErrorHandler handler = onError())
                    handler(message);
                if (self && !m_isIntentionalDisconnect)
                    endRefusedSession(message);
                return;
            }
            handleLostConnection();
        },
        Qt::QueuedConnection);
}

void WebSocketRealtimeProvider::handleLostConnection()
{
    m_handshakeTimer.stop();
    m_workingTimer.stop();
    // Lost after a silence the service was asked to end (the bound, or a close that came after
    // an unanswered ping): what went out since its last sign of life went unanswered.
    if (m_probed)
        m_silentSince = m_unansweredSince.value_or(clockNow());
    retireSocket(false);
    if (m_isIntentionalDisconnect) {
        setConnectionState(RealtimeConnectionState::disconnected);
        return;
    }
    if (m_reconnectAttempts >= maxReconnectAttempts) {
        Log::error(logTag() + u"Max reconnect attempts ("_s + QString::number(maxReconnectAttempts) +
                   u") reached, giving up"_s);
        setConnectionState(RealtimeConnectionState::disconnected);
        return;
    }
    const int attempt = m_reconnectAttempts;
    const double delay = std::pow(2.0, attempt);
    m_reconnectAttempts = attempt + 1;
    setConnectionState(RealtimeConnectionState::reconnecting);
    Log::info(logTag() + u"Reconnecting in "_s + QString::asprintf("%.1f", delay) + u"s (attempt "_s +
              QString::number(m_reconnectAttempts) + u"/"_s + QString::number(maxReconnectAttempts) + u")"_s);
    m_reconnectTimer.start(scaledMs(delay));
}

void WebSocketRealtimeProvider::endRefusedSession(const QString &message)
{
    Log::error(logTag() + u"The service refused the session, not reconnecting: "_s + message);
    m_isIntentionalDisconnect = true;
    tearDown();
    setConnectionState(RealtimeConnectionState::disconnected);
}

bool WebSocketRealtimeProvider::refusesSession(int) const
{
    return false;
}

void WebSocketRealtimeProvider::confirmSession(const QString &logLine)
{
    if (m_connectionState == RealtimeConnectionState::connected)
        return;
    const std::deque<QByteArray> queued = std::exchange(m_audioBufferQueue, {});
    // The session hears the queue first: its audio begins where the queue does.
    m_sessionAudioStart = clockNow() - m_sessionSeconds - queueSeconds(queued);
    m_utteranceBoundary = m_sessionAudioStart;
    setConnectionState(RealtimeConnectionState::connected);
    m_workingTimer.start(scaledMs(workingSessionSeconds));
    Log::info(logLine);
    if (queued.empty())
        return;
    Log::info(logTag() + u"Replaying "_s + QString::number(queued.size()) + u" buffered audio chunks"_s);
    for (const QByteArray &chunk : queued)
        sendOnSession(chunk, *m_sessionAudioStart + m_sessionSeconds);
}

void WebSocketRealtimeProvider::tearDown()
{
    m_silentSince.reset();
    m_reconnectTimer.stop();
    m_keepaliveTimer.stop();
    m_handshakeTimer.stop();
    m_workingTimer.stop();
    retireSocket(true);
    setCurrentText(QString());
    m_segmentStartTime.reset();
    m_audioBufferQueue.clear();
    m_apiKey.clear();
}

void WebSocketRealtimeProvider::handleMessage(quint64 serial, const QByteArray &message)
{
    if (serial != m_socketSerial)
        return;
    heardFromService();
    const QJsonDocument document = QJsonDocument::fromJson(message);
    if (!document.isObject())
        return;
    const QJsonObject event = document.object();
    const QJsonValue type = event.value(u"type"_s);
    if (!type.isString())
        return;
    handleEvent(type.toString(), event);
}

void WebSocketRealtimeProvider::sendKeepalivePing()
{
    if (!m_socket)
        return;
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        Log::error(logTag() + u"Ping failed: the WebSocket is not open"_s);
        return;
    }
    ping();
}

void WebSocketRealtimeProvider::askForSignOfLife()
{
    if (socketOpen())
        ping();
}

void WebSocketRealtimeProvider::ping()
{
    m_pings.push_back({.id = ++m_pingSerial, .sentAfter = false, .audioAfter = std::nullopt});
    m_socket->ping(QByteArray::number(m_pingSerial));
    awaitSignOfLife();
}

void WebSocketRealtimeProvider::heardFromService()
{
    m_pings.clear();
    stopAwaiting();
}

void WebSocketRealtimeProvider::stopAwaiting()
{
    m_silenceTimer.stop();
    m_awaitingSignOfLife = false;
    m_probed = false;
    m_unansweredSince.reset();
}

void WebSocketRealtimeProvider::heardPong(const QByteArray &payload)
{
    const quint64 id = payload.toULongLong();
    const auto answered =
        std::find_if(m_pings.cbegin(), m_pings.cend(), [id](const Ping &each) { return each.id == id; });
    // One that a message already told more than, or that was not asked for.
    if (answered == m_pings.cend())
        return;
    // The service had everything sent before the ping: the answer says nothing of what came after.
    const Ping ping = *answered;
    m_pings.erase(m_pings.cbegin(), std::next(answered));
    stopAwaiting();
    if (ping.sentAfter || !m_pings.empty())
        awaitSignOfLife(ping.audioAfter);
}

void WebSocketRealtimeProvider::wentOut(std::optional<double> audioFrom)
{
    for (Ping &each : m_pings) {
        each.sentAfter = true;
        if (!each.audioAfter)
            each.audioAfter = audioFrom;
    }
    awaitSignOfLife(audioFrom);
}

void WebSocketRealtimeProvider::awaitSignOfLife(std::optional<double> audioFrom)
{
    if (!m_socket)
        return;
    if (audioFrom && !m_unansweredSince)
        m_unansweredSince = audioFrom;
    if (std::exchange(m_awaitingSignOfLife, true))
        return;
    m_probed = false;
    m_silenceTimer.start(m_silenceBound.probe);
}

void WebSocketRealtimeProvider::silenceLasted()
{
    if (!m_socket || m_isIntentionalDisconnect)
        return;
    const auto seconds = [](std::chrono::milliseconds span) {
        return QString::asprintf("%.1f", double(span.count()) / 1000);
    };
    if (!m_probed) {
        // Nothing came for a while: a service that is there answers a ping at once.
        m_probed = true;
        Log::debug(logTag() + u"No answer for "_s + seconds(m_silenceBound.probe) + u"s, pinging the service"_s);
        if (m_socket->state() == QAbstractSocket::ConnectedState)
            ping();
        m_silenceTimer.start(std::max(std::chrono::milliseconds(0), m_silenceBound.limit - m_silenceBound.probe));
        return;
    }
    // Open, every send accepted, and nothing back: the network went without a reset.
    Log::error(logTag() + u"Receive error: The service has not answered for "_s + seconds(m_silenceBound.limit) +
               u"s"_s);
    handleLostConnection();
}

void WebSocketRealtimeProvider::sendJson(const QJsonObject &event, const QString &errorPrefix)
{
    if (!m_socket)
        return;
    const QByteArray json = QJsonDocument(event).toJson(QJsonDocument::Compact);
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        Log::error(logTag() + errorPrefix + u"the WebSocket is not open"_s);
        return;
    }
    if (checkSent(m_socket->sendTextMessage(QString::fromUtf8(json)), json.size(), errorPrefix))
        wentOut();
}

void WebSocketRealtimeProvider::sendBinary(const QByteArray &data, const QString &errorPrefix)
{
    if (!m_socket)
        return;
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        Log::error(logTag() + errorPrefix + u"the WebSocket is not open"_s);
        return;
    }
    if (checkSent(m_socket->sendBinaryMessage(data), data.size(), errorPrefix))
        wentOut();
}

bool WebSocketRealtimeProvider::checkSent(qint64 sent, qsizetype size, const QString &errorPrefix)
{
    if (sent >= size)
        return true;
    Log::error(logTag() + errorPrefix + (m_socket ? m_socket->errorString() : u"the WebSocket is gone"_s));
    return false;
}

void WebSocketRealtimeProvider::completeUtterance(const QString &text, const QString &logPrefix,
                                                  std::optional<double> givenStart, std::optional<double> givenEnd)
{
    const QString trimmed = text.trimmed();
    const double now = clockNow();
    const double boundary = std::min(now, m_utteranceBoundary.value_or(now));
    const double start = givenStart.value_or(m_segmentStartTime.value_or(boundary));
    double end = std::max(start, givenEnd.value_or(now));
    // A text answers some audio, by whose span the transcript's coverage counts it: a turn the
    // service ended answers the audio since it began (one this client ended, that of its commit).
    if (end <= start && !givenStart)
        end = std::max(start, now);
    m_utteranceBoundary = end;
    if (!trimmed.isEmpty()) {
        Log::info(logTag() + logPrefix + QString::asprintf("%.1f", start) + u"s: "_s + Graphemes::left(trimmed, 60) +
                  u"..."_s);
        if (const SegmentCompletedHandler handler = onSegmentCompleted()) {
            // The owner may end the session from its callback.
            const QPointer<WebSocketRealtimeProvider> self(this);
            handler(trimmed, start, end);
            if (!self)
                return;
        }
    }
    setCurrentText(QString());
    if (!givenStart)
        m_segmentStartTime.reset();
}

void WebSocketRealtimeProvider::reportServiceError(const QString &logLine, const QString &message)
{
    Log::error(logLine);
    if (const ErrorHandler handler = onError())
        handler(message);
}

std::optional<QUrl> WebSocketRealtimeProvider::webSocketAddress(const QUrl &base, const QString &pathAndQuery)
{
    QUrl url = NetworkAccess::join(base, pathAndQuery);
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http"_s)
        url.setScheme(u"ws"_s);
    else if (scheme == u"https"_s)
        url.setScheme(u"wss"_s);
    else if (scheme != u"ws"_s && scheme != u"wss"_s)
        return std::nullopt;
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QCoro::Task<bool> WebSocketRealtimeProvider::waitUntil(std::function<bool()> done, std::chrono::milliseconds limit)
{
    const QPointer<WebSocketRealtimeProvider> self(this);
    QElapsedTimer waited;
    waited.start();
    const qint64 bound = scaledMs(double(limit.count()) / 1000);
    // Looked at every few milliseconds: what ends the wait comes from several events.
    while (self && socketOpen() && !done() && waited.elapsed() < bound)
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    if (!self)
        co_return false;
    co_return done();
}

std::optional<double> WebSocketRealtimeProvider::withUnanswered(std::optional<double> owed) const
{
    return earlierOf(earlierOf(owed, m_unansweredSince), m_silentSince);
}

bool WebSocketRealtimeProvider::socketOpen() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

double WebSocketRealtimeProvider::clockNow() const
{
    return m_elapsedTimeProvider ? m_elapsedTimeProvider() : 0;
}

double WebSocketRealtimeProvider::clockAtSessionAudio(double seconds) const
{
    return clockNow() - std::max(0.0, m_sessionSeconds - seconds);
}

std::optional<double> WebSocketRealtimeProvider::clockAtServiceTime(const QJsonValue &milliseconds) const
{
    if (!milliseconds.isDouble())
        return std::nullopt;
    return clockAtSessionAudio(milliseconds.toDouble() / 1000);
}

int WebSocketRealtimeProvider::scaledMs(double seconds) const
{
    return std::max(0, int(std::lround(seconds * 1000 * m_timeScale)));
}

void WebSocketRealtimeProvider::setCurrentText(const QString &text)
{
    m_currentText = text;
    Q_EMIT currentTextChanged(m_currentText);
}

void WebSocketRealtimeProvider::setConnectionState(RealtimeConnectionState state)
{
    m_connectionState = state;
    Q_EMIT connectionStateChanged(m_connectionState);
}
