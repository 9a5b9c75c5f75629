#pragma once

#include <QString>

/// User-perceived characters (grapheme clusters): the unit for every length that drives
/// keystrokes, limits and thresholds.
namespace Graphemes {
qsizetype count(const QString &text);
/// Position (in UTF-16 units) where grapheme number `index` starts; text.size() past the end.
qsizetype offsetOf(const QString &text, qsizetype index);
/// The last `n` graphemes of the text (all of it when shorter).
QString right(const QString &text, qsizetype n);
QString left(const QString &text, qsizetype n);
} // namespace Graphemes
