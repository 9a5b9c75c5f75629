#include "speech/TranscriptionProviderFactory.h"

#include "foundation/Settings.h"
#include "services/KeychainService.h"
#include "speech/LocalTranscriptionProvider.h"
#include "speech/OpenAITranscriptionProvider.h"
#include "speech/WhisperModelManager.h"

using namespace Qt::StringLiterals;

namespace TranscriptionProviderFactory {

TranscriptionProviderType currentType()
{
    return TranscriptionProviderTypes::current();
}

std::unique_ptr<TranscriptionProvider> current()
{
    if (currentType() == TranscriptionProviderType::local)
        return std::make_unique<LocalTranscriptionProvider>(WhisperModelManager::loadedWhisperEngine());
    const std::optional<QString> key = KeychainService::loadOpenAIKey();
    if (!key || key->isEmpty())
        throw TranscriptionError::noAPIKey();
    return std::make_unique<OpenAITranscriptionProvider>(*key);
}

} // namespace TranscriptionProviderFactory
