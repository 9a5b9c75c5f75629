#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <chrono>
#include <optional>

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

/// The whole body: the text fields in order, then the audio as "file" ("audio.wav",
/// "audio/wav"), then the closing boundary.
QByteArray multipartBody(const QString &boundary, const QList<Field> &fields, const QByteArray &audio);

/// A new boundary: an upper-case UUID, 36 characters.
QString newBoundary();

/// The first two characters of a language code (the whole code when shorter).
QString whisperLanguage(const QString &language);

/// Reads the file, uploads it with `fields` and returns the body of a reply with status 200.
/// Throws FileReadError (nothing sent), NetworkError (transport failure or the whole request
/// running past `timeout`), TranscriptionError::invalidResponse or ::apiError.
QCoro::Task<QByteArray> send(QString filePath, QString apiKey, QList<Field> fields, std::chrono::milliseconds timeout);

/// Tests only: multiplies every time-out by `scale` (1 restores the real ones).
void setTimeoutScaleForTesting(double scale);

} // namespace TranscriptionRequest
