#pragma once

#include <QString>
#include <optional>

/// Where a meeting's audio comes from: the default microphone, or the audio output of one
/// application (by its application id) or of all applications (no id).
class AudioSource
{
public:
    enum class Kind { systemAudio, microphone };

    /// The microphone.
    AudioSource() = default;

    static AudioSource microphone() { return AudioSource(); }
    static AudioSource systemAudio(std::optional<QString> bundleID = std::nullopt);

    Kind kind() const { return m_kind; }
    bool isMicrophone() const { return m_kind == Kind::microphone; }
    /// The one application of a system-audio source; nothing for all applications and for
    /// the microphone.
    std::optional<QString> bundleID() const { return m_bundleID; }

    /// Same kind and, for system audio, both ids absent or the same text (case-sensitive).
    bool operator==(const AudioSource &) const = default;

private:
    AudioSource(Kind kind, std::optional<QString> bundleID);

    Kind m_kind = Kind::microphone;
    std::optional<QString> m_bundleID;
};
