#pragma once

#include "MockWebSocketServer.h"

#include <QByteArray>
#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

// How the cloud services answer on a given day, where that is more than a test's script: the
// answers a service gives on its own (its model lists), its refusals of requests in a shape it
// no longer takes or naming a model it does not serve (by the shutdown dates the services
// announced), and how a model that thinks answers when it is not asked not to (later, with its
// thinking beside or before the text). MockHttpServer and MockWebSocketServer consult these
// around their scripts (unless told not to), so every test meets the services as a person does
// on that day; a request the services would serve is left to the script.
namespace ServiceDoubles {

/// The day the doubles answer as: 2026-12-13 unless set otherwise.
QDate today();
void setToday(const QDate &day);
/// How much longer a model that thinks takes when it is not asked not to: 300 ms unless set.
std::chrono::milliseconds thinkingDelay();
void setThinkingDelay(std::chrono::milliseconds delay);

/// Answers as on `day` while it lives, then as before.
class Day
{
public:
    explicit Day(const QDate &day);
    ~Day();
    Day(const Day &) = delete;
    Day &operator=(const Day &) = delete;

private:
    QDate m_before;
};

/// The day a service stops serving `model` (refused from then on); invalid when none is
/// announced. `never` tells a name the service never served.
struct Shutdown
{
    QDate date;
    bool never = false;
};
std::optional<Shutdown> shutdownOf(const QString &model);
/// Whether the service refuses `model` on today().
bool isRetired(const QString &model);

/// The lists the model-list endpoints answer with on today(): what is served, with the
/// announced shutdown dates (OpenAI's holds chat, speech and other models).
QByteArray openAIModelList();
QByteArray claudeModelList();
QByteArray deepSeekModelList();

/// The answer the service gives `request` whatever a test scripted: a model list for
/// "GET …/models" (401 without a key), or the refusal of a request naming a model it does not
/// serve, of a member the model does not take, of "prompt" to the speaker-labelling model, and
/// of a speaker-labelled file over 30 s without "chunking_strategy". Nothing when the script
/// answers.
std::optional<MockResponse> answer(const MockRequest &request);
/// The script's `response` to `request` as the service gives it: a chat model that thinks by
/// default and was not asked not to answers thinkingDelay() later, with its thinking (DeepSeek's
/// "reasoning_content", Ollama's "reasoning", Claude's opening "thinking" block); the file model
/// that takes "languages" answers with them.
void shape(const MockRequest &request, MockResponse &response);

/// The refusal of an opening WebSocket handshake: AssemblyAI's streaming endpoint without
/// "speech_model" (HTTP 400). Nothing when the service accepts it.
std::optional<MockHandshake> handshakeRefusal(const MockRequest &handshake);

/// The "error" event OpenAI's realtime service sends before closing a beta-shaped session.
QJsonObject betaShapeError();
/// Code and reason of that close.
inline constexpr int betaShapeCloseCode = 4000;
inline const QString betaShapeReason = QStringLiteral("beta_api_shape_disabled");

/// How the realtime service refuses what a client sent: an "error" event, and for a session in
/// a retired shape a close.
struct FrameRefusal
{
    QJsonObject error;
    std::optional<int> closeCode;
    QString reason;
};
/// Whether the realtime service refuses the session on `connection` at once (its handshake
/// carried the beta header).
bool refusesOnOpen(const MockRequest &handshake);
/// Its refusal of `frame`: a "transcription_session.update" (the beta shape), or a
/// "session.update" naming a model not served today or asking a model without turn detection
/// ("gpt-live-transcribe") for it.
std::optional<FrameRefusal> frameRefusal(const MockRequest &handshake, const MockFrame &frame);

} // namespace ServiceDoubles
