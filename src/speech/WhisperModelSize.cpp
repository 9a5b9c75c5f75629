#include "speech/WhisperModelSize.h"

using namespace Qt::StringLiterals;

namespace WhisperModelSizes {

QString rawValue(WhisperModelSize size)
{
    switch (size) {
    case WhisperModelSize::tiny:
        return u"tiny"_s;
    case WhisperModelSize::base:
        return u"base"_s;
    case WhisperModelSize::small:
        return u"small"_s;
    case WhisperModelSize::medium:
        return u"medium"_s;
    case WhisperModelSize::large:
        return u"large-v3"_s;
    }
    return {};
}

QString id(WhisperModelSize size)
{
    return rawValue(size);
}

QString displayName(WhisperModelSize size)
{
    switch (size) {
    case WhisperModelSize::tiny:
        return u"Tiny (~75 MB)"_s;
    case WhisperModelSize::base:
        return u"Base (~140 MB)"_s;
    case WhisperModelSize::small:
        return u"Small (~460 MB)"_s;
    case WhisperModelSize::medium:
        return u"Medium (~1.5 GB)"_s;
    case WhisperModelSize::large:
        return u"Large (~3 GB)"_s;
    }
    return {};
}

QString modelVariant(WhisperModelSize size)
{
    return u"openai_whisper-"_s + rawValue(size);
}

std::optional<WhisperModelSize> fromRawValue(const QString &raw)
{
    for (WhisperModelSize size : allCases) {
        if (rawValue(size) == raw)
            return size;
    }
    return std::nullopt;
}

} // namespace WhisperModelSizes
