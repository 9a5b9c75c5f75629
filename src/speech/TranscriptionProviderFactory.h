#pragma once

#include "speech/TranscriptionProvider.h"

#include <memory>

/// Turns the stored "transcriptionProvider" into a ready provider or a failure.
namespace TranscriptionProviderFactory {

/// Read at every call: "local" gives local; absent or anything else gives openai.
TranscriptionProviderType currentType();

/// A new provider for the current type. Main thread. Throws TranscriptionError::modelNotReady
/// (local, the shared model store holds no engine) or ::noAPIKey (openai, key absent or empty).
std::unique_ptr<TranscriptionProvider> current();

} // namespace TranscriptionProviderFactory
