#include "core/TranscriptionProviderFactory.h"

#include "core/Settings.h"

using namespace Qt::StringLiterals;

namespace TranscriptionProviderFactory {

TranscriptionProviderType currentType()
{
    return Settings::stringValue(u"transcriptionProvider"_s) == u"local"_s ? TranscriptionProviderType::local
                                                                             : TranscriptionProviderType::openai;
}

} // namespace TranscriptionProviderFactory
