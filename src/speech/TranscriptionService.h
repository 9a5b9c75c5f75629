#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

class RequestAbort;

/// Uploads of a finished recording to the cloud speech-to-text service: the dictation's
/// provider, and callers that hold the key themselves (the set-up wizard's test recording,
/// batch meeting chunks).
/// No state; concurrent calls are independent. Main thread.
namespace TranscriptionService {

/// The plain reply: a JSON object with the required string "text".
struct WhisperResponse
{
    QString text;

    /// Throws DecodingError.
    static WhisperResponse decode(const QByteArray &json);
};

/// One speaker-labelled piece of a transcription; times in seconds from the file's start.
struct DiarizedSegment
{
    QString speaker;
    QString text;
    double start = 0;
    double end = 0;

    QJsonObject toJson() const;
    /// Throws DecodingError.
    static DiarizedSegment fromJson(const QJsonValue &value);

    bool operator==(const DiarizedSegment &other) const = default;
};

/// The speaker-labelled reply: "text" (read, then unused) and "segments".
struct DiarizedResponse
{
    QString text;
    QList<DiarizedSegment> segments;

    QJsonObject toJson() const;
    /// Throws DecodingError.
    static DiarizedResponse decode(const QByteArray &json);
};

/// The recognised text, untrimmed. `language` is a mode language ("auto", "en-US", ...); a
/// `prompt` that is not empty goes along as the hint. `abort` ends the request while it waits.
/// Throws FileReadError, NetworkError, DecodingError or TranscriptionError.
QCoro::Task<QString> transcribe(QString filePath, QString apiKey, QString language,
                                std::optional<QString> prompt = std::nullopt, const RequestAbort *abort = nullptr);

/// The reply's segments in order. The language is always sent as "en"; no prompt is sent.
/// Throws FileReadError, NetworkError, DecodingError or TranscriptionError.
QCoro::Task<QList<DiarizedSegment>> transcribeWithDiarization(QString filePath, QString apiKey,
                                                              const RequestAbort *abort = nullptr);

} // namespace TranscriptionService
