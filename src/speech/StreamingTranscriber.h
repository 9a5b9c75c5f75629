#pragma once

#include "speech/live/RealtimeTranscriptionProvider.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <span>

/// The live preview of the words being spoken while the dictation key is held: the audio
/// streams to the OpenAI live service, whose partial text is republished as `partialText`.
/// The preview never decides what is inserted, and a slow, refused or lost connection only
/// leaves the text unchanged. Main-thread object, except `feedAudioBuffer`, which may be
/// called on the audio thread.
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

    /// Starts a preview in the given language ("auto", "zh", "en-US", ...); without an OpenAI
    /// key it only logs. A preview still running is closed first.
    void start(const QString &language);
    /// One converted microphone buffer (32-bit float, 16 kHz mono). Any thread: converted here,
    /// handed to the live service on the main thread in the order fed.
    void feedAudioBuffer(std::span<const float> samples);
    /// Ends the preview, whether or not one is running.
    void stop();

    QString partialText() const { return m_partialText; }
    bool isConnected() const { return m_isConnected; }
    /// The live service of the running preview, none when idle.
    RealtimeTranscriptionProvider *realtimeProvider() const { return m_realtimeProvider; }

Q_SIGNALS:
    void partialTextChanged(const QString &partialText);
    void isConnectedChanged(bool isConnected);

protected:
    /// For the live service (and tests): publish a new preview text or connection state.
    void setPartialText(const QString &text);
    void setConnected(bool connected);

private:
    void closeProvider();

    QString m_partialText;
    bool m_isConnected = false;
    QPointer<RealtimeTranscriptionProvider> m_realtimeProvider;
    QMetaObject::Connection m_textCancellable;
    QMetaObject::Connection m_stateCancellable;
    /// Tags what is on its way to the main thread, so that values and buffers of an ended
    /// preview are dropped. Read on the audio thread.
    std::atomic<quint64> m_session{0};
};
