#pragma once

#include <QMetaType>
#include <QString>

/// The model store's published state.
class WhisperDownloadState
{
public:
    enum class Kind { downloading, error, idle, loading, ready };

    WhisperDownloadState() = default;
    static WhisperDownloadState downloading(double progress) { return {Kind::downloading, progress, {}}; }
    static WhisperDownloadState error(const QString &message) { return {Kind::error, 0, message}; }
    static WhisperDownloadState idle() { return {}; }
    static WhisperDownloadState loading() { return {Kind::loading, 0, {}}; }
    static WhisperDownloadState ready() { return {Kind::ready, 0, {}}; }

    Kind kind() const { return m_kind; }
    /// 0...1 while downloading, else 0.
    double progress() const { return m_progress; }
    /// The text shown to the user in the error state, else empty.
    QString message() const { return m_message; }

    /// Same case and equal payloads.
    bool operator==(const WhisperDownloadState &other) const;
    /// For logs and test failures: "downloading(0.5)", "error(text)", "idle", ...
    QString debugDescription() const;

private:
    WhisperDownloadState(Kind kind, double progress, QString message)
        : m_kind(kind), m_progress(progress), m_message(std::move(message))
    {
    }

    Kind m_kind = Kind::idle;
    double m_progress = 0;
    QString m_message;
};

Q_DECLARE_METATYPE(WhisperDownloadState)
