#pragma once

#include "speech/TranscriptionProvider.h"

#include <functional>
#include <memory>

/// Turns the stored "transcriptionProvider" into a ready provider or a failure.
namespace TranscriptionProviderFactory {

/// Read at every call: "local" gives local; absent or anything else gives openai.
TranscriptionProviderType currentType();

/// Builds an on-device provider from the engine the model store holds right now, or
/// returns nullptr when it holds none. Registered by the model store; called on the main
/// thread by current().
using LocalProviderSource = std::function<std::unique_ptr<TranscriptionProvider>()>;

/// Replaces the registered source; an empty function unregisters it.
void setLocalProviderSource(LocalProviderSource source);

/// A new provider for the current type. Main thread. Throws TranscriptionError::modelNotReady
/// (local, no engine loaded or no source registered) or ::noAPIKey (openai, key absent or empty).
std::unique_ptr<TranscriptionProvider> current();

} // namespace TranscriptionProviderFactory
