#pragma once

#include "polish/LLMProvider.h"

#include <memory>

/// Builds the chat service for a provider type; never fails.
class ProviderFactory
{
public:
    ProviderFactory() = delete;

    /// A fresh provider for the stored "llmProvider" (openai when absent or unknown).
    static std::unique_ptr<LLMProvider> current();
    static std::unique_ptr<LLMProvider> provider(ProviderType type);
};
