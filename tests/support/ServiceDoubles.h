#pragma once

#include "MockWebSocketServer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// How the cloud services answer today, where that is more than a test's script: the answers a
// service gives on its own (its model lists) and its refusals of requests in a shape it no
// longer takes or naming a model it does not serve. MockHttpServer and MockWebSocketServer
// consult these before their scripts (unless told not to), so every test meets the services
// as a person does; a request the services would serve is left to the script.
namespace ServiceDoubles {

/// OpenAI's chat names shut down on 2026-12-11: refused with 404 "model_not_found".
inline const QStringList shutDownOpenAIModels{QStringLiteral("gpt-5"), QStringLiteral("gpt-5-mini"),
                                              QStringLiteral("gpt-5-nano"), QStringLiteral("o3")};
/// Names Anthropic does not serve (the 4.6 ids with a date, the retired Claude 4): 404 "not_found_error".
inline const QStringList unknownClaudeModels{
    QStringLiteral("claude-sonnet-4-6-20250514"), QStringLiteral("claude-opus-4-6-20250514"),
    QStringLiteral("claude-sonnet-4-20250514"), QStringLiteral("claude-opus-4-20250514")};

/// The lists the model-list endpoints answer with. OpenAI's holds chat, speech and other models,
/// "gpt-4o-mini" and the speech models with their announced shutdown dates, and no name already
/// shut down.
QByteArray openAIModelList();
QByteArray claudeModelList();
QByteArray deepSeekModelList();

/// The answer the service gives `request` whatever a test scripted: a model list for
/// "GET …/models" (401 without a key), or the refusal of a chat request naming a model it does
/// not serve, of "prompt" to the speaker-labelling model, and of a speaker-labelled file over
/// 30 s without "chunking_strategy". Nothing when the script answers.
std::optional<MockResponse> answer(const MockRequest &request);

/// The refusal of an opening WebSocket handshake: AssemblyAI's streaming endpoint without
/// "speech_model" (HTTP 400). Nothing when the service accepts it.
std::optional<MockHandshake> handshakeRefusal(const MockRequest &handshake);

/// The "error" event OpenAI's realtime service sends before closing a beta-shaped session.
QJsonObject betaShapeError();
/// Code and reason of that close.
inline constexpr int betaShapeCloseCode = 4000;
inline const QString betaShapeReason = QStringLiteral("beta_api_shape_disabled");

/// Whether the realtime service refuses the session on `connection` at once (its handshake
/// carried the beta header), or on receiving `frame` (a "transcription_session.update"). The
/// refusal is the error event, then the close with 4000.
bool refusesOnOpen(const MockRequest &handshake);
bool refusesFrame(const MockRequest &handshake, const MockFrame &frame);

} // namespace ServiceDoubles
