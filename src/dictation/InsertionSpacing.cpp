#include "dictation/InsertionSpacing.h"

#include "foundation/Graphemes.h"

#include <QChar>

using namespace Qt::StringLiterals;

namespace {

// The first code point of a character: its base letter when marks follow it.
char32_t baseOf(const QString &character)
{
    const QList<uint> codePoints = character.toUcs4();
    return codePoints.isEmpty() ? U'\0' : char32_t(codePoints.constFirst());
}

// Scripts whose words are not separated by spaces; their own punctuation (。，「」) and the
// full-width forms carry their spacing within them.
bool writtenWithoutSpaces(char32_t c)
{
    switch (QChar::script(c)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Bopomofo:
    case QChar::Script_Thai:
    case QChar::Script_Lao:
    case QChar::Script_Khmer:
    case QChar::Script_Myanmar:
        return true;
    default:
        break;
    }
    return (c >= 0x3000 && c <= 0x30FF) || (c >= 0xFF00 && c <= 0xFFEF);
}

bool opensSomething(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Punctuation_Open || category == QChar::Punctuation_InitialQuote;
}

// A straight quote closes when it follows a character of the text; after white space, an
// opening bracket or at the start it opens.
bool closes(char32_t last, const QString &lastTwo)
{
    const QChar::Category category = QChar::category(last);
    if (category == QChar::Punctuation_Close || category == QChar::Punctuation_FinalQuote)
        return true;
    static const QList<uint> sentencePunctuation = u".,!?:;\u2026"_s.toUcs4();
    if (sentencePunctuation.contains(uint(last)))
        return true;
    if (last != U'"' && last != U'\'')
        return false;
    if (Graphemes::count(lastTwo) < 2)
        return false;
    const char32_t previous = baseOf(Graphemes::left(lastTwo, 1));
    return !QChar::isSpace(previous) && !opensSomething(previous);
}

} // namespace

QString InsertionSpacing::separator(const std::optional<QString> &before, const QString &text)
{
    if (!before || before->isEmpty() || text.isEmpty())
        return {};
    const char32_t first = baseOf(Graphemes::left(text, 1));
    if (!QChar::isLetterOrNumber(first) || writtenWithoutSpaces(first))
        return {};
    const QString lastTwo = Graphemes::right(*before, 2);
    const char32_t last = baseOf(Graphemes::right(lastTwo, 1));
    if (writtenWithoutSpaces(last))
        return {};
    if (QChar::isLetterOrNumber(last) || closes(last, lastTwo))
        return u" "_s;
    return {};
}
