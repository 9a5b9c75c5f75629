#pragma once

#include <QString>
#include <optional>

/// Whether a dictated text needs a space so that it does not stick to what stands around the
/// caret: speech and chat services hand back trimmed text. Pure functions, any thread.
namespace InsertionSpacing {

/// How much of the text before the caret the rule looks at, in characters.
inline constexpr int contextCharacters = 16;

/// " " when `before` (the text before the caret, or its end) ends with a letter, a digit or closing
/// punctuation and `text` begins with a letter or a digit; "" at the start of a field (empty), after
/// white space, a line break or an opening bracket or quote, where either side is in a script
/// written without spaces between words (Chinese, Japanese, Thai, ...), and when `before` is
/// unknown (none). The same rule, given the dictated text and the text after the caret, tells
/// whether a space goes after the dictation.
QString separator(const std::optional<QString> &before, const QString &text);

} // namespace InsertionSpacing
