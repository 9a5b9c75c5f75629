#pragma once

#include <QObject>
#include <QString>
#include <span>

/// The live preview of the words being spoken while the dictation key is held.
/// Main-thread object, except `feedAudioBuffer`, which may be called on the audio thread.
///
/// The live connection is not part of this build yet: `start` checks for the OpenAI key and
/// otherwise holds no service, so `partialText` stays empty and `isConnected` false.
class StreamingTranscriber : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString partialText READ partialText NOTIFY partialTextChanged)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
public:
    explicit StreamingTranscriber(QObject *parent = nullptr);

    /// The setting "streamingPreviewEnabled": false unless a real Boolean true is stored.
    static bool isEnabled();
    static void setIsEnabled(bool enabled);

    /// Starts a preview in the given language ("auto", "zh", "en-US", ...).
    void start(const QString &language);
    /// One converted microphone buffer (32-bit float, 16 kHz mono). Any thread.
    void feedAudioBuffer(std::span<const float> samples);
    /// Ends the preview, whether or not one is running.
    void stop();

    QString partialText() const { return m_partialText; }
    bool isConnected() const { return m_isConnected; }

Q_SIGNALS:
    void partialTextChanged(const QString &partialText);
    void isConnectedChanged(bool isConnected);

protected:
    /// For the live service (and tests): publish a new preview text or connection state.
    void setPartialText(const QString &text);
    void setConnected(bool connected);

private:
    QString m_partialText;
    bool m_isConnected = false;
};
