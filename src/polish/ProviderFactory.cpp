#include "polish/ProviderFactory.h"

#include "polish/ClaudeProvider.h"
#include "polish/OpenAICompatibleProvider.h"

std::unique_ptr<LLMProvider> ProviderFactory::current()
{
    return provider(ProviderTypes::current());
}

std::unique_ptr<LLMProvider> ProviderFactory::provider(ProviderType type)
{
    if (type == ProviderType::claude)
        return std::make_unique<ClaudeProvider>();
    return std::make_unique<OpenAICompatibleProvider>(type);
}
