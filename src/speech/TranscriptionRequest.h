#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <chrono>
#include <optional>

class RequestAbort;

/// The one upload layout shared by the cloud speech-to-text calls: a POST of one WAV file
/// as multipart form data to the OpenAI transcription endpoint, and one way of reading the
/// reply. Main thread (the process's QNetworkAccessManager lives there).
namespace TranscriptionRequest {

struct Field
{
    QString name;
    QString value;
};

/// Appends one text field: dash-dash boundary, the disposition line, a blank line, the value.
void appendMultipart(QByteArray &data, const QString &boundary, const QString &name, const QString &value);

/// The body up to the audio: the text fields in order, then the head of the "file" part
/// ("audio.wav", "audio/wav").
QByteArray multipartHead(const QString &boundary, const QList<Field> &fields);
/// The body after the audio: the end of the file part and the closing boundary.
QByteArray multipartTail(const QString &boundary);

/// A new boundary: an upper-case UUID, 36 characters.
QString newBoundary();

/// The first two characters of a language code (the whole code when shorter).
QString whisperLanguage(const QString &language);

/// Uploads the file with `fields`, streaming it from disk, and returns the body of a reply with status 200.
/// Throws FileReadError (nothing sent when the file cannot be opened), NetworkError (transport failure, the whole
/// request running past `timeout`, or `abort` firing while it waits), TranscriptionError::invalidResponse or
/// ::apiError.
QCoro::Task<QByteArray> send(QString filePath, QString apiKey, QList<Field> fields, std::chrono::milliseconds timeout,
                             const RequestAbort *abort = nullptr);

/// Tests only: multiplies every time-out by `scale` (1 restores the real ones).
void setTimeoutScaleForTesting(double scale);

} // namespace TranscriptionRequest
