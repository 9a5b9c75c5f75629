#pragma once

#include <QString>

/// The language-style texts: the prompts of the built-in modes and, without a mode prompt,
/// the style rules of the polishing prompt. One copy so the two never drift apart.
namespace StyleTexts {
QString chinese();
QString chineseEnglishMix();
QString americanEnglish();
QString britishEnglish();
} // namespace StyleTexts
