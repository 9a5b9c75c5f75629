#pragma once

#include <QString>

/// What the recording panel shows. `error` carries a title and a message.
struct RecordingPanelMode
{
    enum class Kind { recording, thinking, cancelled, error };

    Kind kind = Kind::recording;
    QString title;   ///< only meaningful for `error`
    QString message; ///< only meaningful for `error`

    static RecordingPanelMode recording() { return {Kind::recording, {}, {}}; }
    static RecordingPanelMode thinking() { return {Kind::thinking, {}, {}}; }
    static RecordingPanelMode cancelled() { return {Kind::cancelled, {}, {}}; }
    static RecordingPanelMode error(const QString &title, const QString &message)
    {
        return {Kind::error, title, message};
    }

    /// Same case and, for `error`, the same title and message.
    bool operator==(const RecordingPanelMode &other) const
    {
        return kind == other.kind && (kind != Kind::error || (title == other.title && message == other.message));
    }
};
