#include "models/AudioSource.h"

AudioSource::AudioSource(Kind kind, std::optional<QString> bundleID) : m_kind(kind), m_bundleID(std::move(bundleID)) {}

AudioSource AudioSource::systemAudio(std::optional<QString> bundleID)
{
    return AudioSource(Kind::systemAudio, std::move(bundleID));
}
