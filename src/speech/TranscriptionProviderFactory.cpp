#include "speech/TranscriptionProviderFactory.h"

#include "foundation/Settings.h"
#include "services/KeychainService.h"
#include "speech/OpenAITranscriptionProvider.h"

using namespace Qt::StringLiterals;

namespace TranscriptionProviderFactory {

namespace {

LocalProviderSource &localProviderSource()
{
    static LocalProviderSource source;
    return source;
}

} // namespace

TranscriptionProviderType currentType()
{
    return TranscriptionProviderTypes::current();
}

void setLocalProviderSource(LocalProviderSource source)
{
    localProviderSource() = std::move(source);
}

std::unique_ptr<TranscriptionProvider> current()
{
    if (currentType() == TranscriptionProviderType::local) {
        const LocalProviderSource &source = localProviderSource();
        std::unique_ptr<TranscriptionProvider> provider = source ? source() : nullptr;
        if (!provider)
            throw TranscriptionError::modelNotReady();
        return provider;
    }
    const std::optional<QString> key = KeychainService::loadOpenAIKey();
    if (!key || key->isEmpty())
        throw TranscriptionError::noAPIKey();
    return std::make_unique<OpenAITranscriptionProvider>(*key);
}

} // namespace TranscriptionProviderFactory
