#pragma once

#include "models/OfferedModel.h"
#include "models/ProviderType.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <optional>

/// What a model is chosen for. The OpenAI list holds every model the key may use (chat,
/// speech, images, embeddings ...); each picker offers only those of its kind.
enum class ModelPurpose { chat, transcription, diarization, liveTranscription };

/// Asks a service which models it serves today, for the Provider page: at its row's list path
/// (OpenAI "GET /v1/models", DeepSeek "GET /models") with the bearer key, Claude's with
/// "x-api-key" and "anthropic-version"; Ollama "GET <endpoint>/api/tags" without a key. Each request is bounded
/// by the time-out given. Keys travel in the headers only; nothing here logs.
/// Started and awaited on the main thread; no state between calls.
class ModelListFetcher
{
public:
    ModelListFetcher() = delete;

    /// How long a list may take before the page falls back to the built-in one.
    static constexpr std::chrono::milliseconds defaultTimeout{15'000};

    /// The models of a service with a list path (not Ollama) as the service lists them: those in
    /// the OpenAI format sorted by name, Claude's in its own order (newest first), each with its
    /// announced shutdown date. Throws NetworkError, LLMError (invalidResponse, or apiError for a
    /// status other than 200) or DecodingError.
    static QCoro::Task<QList<OfferedModel>> serviceModels(ProviderType provider, QString apiKey,
                                                          std::chrono::milliseconds timeout);

    /// How long an Ollama server's list may take (Qt sets no limit of its own).
    static constexpr std::chrono::milliseconds ollamaTimeout{60'000};

    /// What asking an Ollama server for its models came to.
    struct OllamaListing
    {
        bool asked = false; ///< false when the endpoint is no web address: nothing was sent
        QStringList models; ///< the server's names, in its order
        QString failure;    ///< empty unless asking failed: the reason, for the log
    };
    /// Asks the Ollama server at `endpoint` (as typed) for its models. Never throws: an
    /// endpoint that is no http(s) address is not asked, a reply that holds no list reads "The
    /// server's reply is not a model list.", a transport failure its user-facing text.
    static QCoro::Task<OllamaListing> listOllamaModels(QString endpoint, std::chrono::milliseconds timeout);

    /// The names an Ollama server lists at `tagsUrl`, in its order. The status is not examined:
    /// any reply that holds the list counts. Throws NetworkError or DecodingError.
    static QCoro::Task<QStringList> ollamaModels(QUrl tagsUrl, std::chrono::milliseconds timeout);
    /// The endpoint as typed, trimmed, with "/api/tags"; nothing unless it is an http(s) address
    /// with a host.
    static std::optional<QUrl> ollamaTagsUrl(const QString &endpoint);

    /// The models of `models` (the list of `provider`) that suit `purpose`, in order. Only
    /// OpenAI serves speech models; DeepSeek's and Claude's lists are all chat models.
    static QList<OfferedModel> suitedTo(ModelPurpose purpose, ProviderType provider, const QList<OfferedModel> &models);

    /// A "data" list of objects with a text "id" and an optional "shutdown_date" (a date text, or
    /// seconds since 1970). Throws DecodingError.
    static QList<OfferedModel> decodeModelList(const QByteArray &body);
    /// An object whose "models" are objects with a text "name". Throws DecodingError.
    static QStringList decodeOllamaTags(const QByteArray &body);
};
