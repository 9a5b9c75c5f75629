#include "speech/WhisperDownloadState.h"

using namespace Qt::StringLiterals;

bool WhisperDownloadState::operator==(const WhisperDownloadState &other) const
{
    return m_kind == other.m_kind && m_progress == other.m_progress && m_message == other.m_message;
}

QString WhisperDownloadState::debugDescription() const
{
    switch (m_kind) {
    case Kind::downloading:
        return u"downloading("_s + QString::number(m_progress) + u")"_s;
    case Kind::error:
        return u"error("_s + m_message + u")"_s;
    case Kind::idle:
        return u"idle"_s;
    case Kind::loading:
        return u"loading"_s;
    case Kind::ready:
        return u"ready"_s;
    }
    return {};
}
