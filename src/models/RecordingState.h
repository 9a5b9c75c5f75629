#pragma once

#include <QString>

/// The dictation state. `error` carries a message; the other cases carry nothing.
struct RecordingState
{
    enum class Kind { idle, recording, transcribing, structuring, injecting, error };

    Kind kind = Kind::idle;
    QString message; ///< only meaningful for `error`

    static RecordingState idle() { return {Kind::idle, {}}; }
    static RecordingState recording() { return {Kind::recording, {}}; }
    static RecordingState transcribing() { return {Kind::transcribing, {}}; }
    static RecordingState structuring() { return {Kind::structuring, {}}; }
    static RecordingState injecting() { return {Kind::injecting, {}}; }
    static RecordingState error(const QString &message) { return {Kind::error, message}; }

    /// Same case and, for `error`, the same message.
    bool operator==(const RecordingState &other) const
    {
        return kind == other.kind && (kind != Kind::error || message == other.message);
    }
};
