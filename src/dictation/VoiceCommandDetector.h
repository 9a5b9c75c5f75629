#pragma once

#include "models/CommandDetectionResult.h"

#include <QString>

/// Tells ordinary dictated text from spoken commands ("undo", "new line", "comma", ...) and
/// from self-corrections, in Chinese and English. Pure functions, any thread.
namespace VoiceCommandDetector {

/// The first rule that fits decides: undo, a correction prefix ("actually ..."), an inline
/// correction marker ("... no wait ..."), new line, new paragraph, punctuation; otherwise
/// the input comes back unchanged as text.
CommandDetectionResult detect(const QString &text);

} // namespace VoiceCommandDetector
