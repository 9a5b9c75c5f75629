#pragma once

#include "core/TranscriptionProvider.h"

#include <memory>

/// Turns the stored "transcriptionProvider" into a ready provider or a failure.
namespace TranscriptionProviderFactory {

/// Read at every call: "local" gives local; absent or anything else gives openai.
TranscriptionProviderType currentType();

} // namespace TranscriptionProviderFactory
