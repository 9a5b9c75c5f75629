#include "dictation/UndeliveredTexts.h"

#include "dictation/SelectionLoans.h"
#include "foundation/Graphemes.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// A text as the panel quotes it: trimmed, and cut short when long.
QString quoted(const QString &text)
{
    constexpr qsizetype most = 60;
    const QString trimmed = text.trimmed();
    const QString shown = Graphemes::count(trimmed) > most ? Graphemes::left(trimmed, most) + u"…"_s : trimmed;
    return u"“"_s + shown + u"”"_s;
}

} // namespace

QString UndeliveredTexts::pending(const QString &text)
{
    return u"The window is not answering. "_s + quoted(text) +
           u" goes in when it does, after what was sent to it before. It is on the clipboard now (Shift+Insert in a "
           u"terminal)."_s;
}

QString UndeliveredTexts::leftOnClipboard(const QString &text)
{
    return u"The window did not take the text. "_s + quoted(text) +
           u" is on the clipboard: paste it by hand (Shift+Insert in a terminal)."_s;
}

QString UndeliveredTexts::takeLost()
{
    QStringList sentences;
    for (const SelectionLoans::Lost &lost : SelectionLoans::takeLost()) {
        QString why;
        switch (lost.why) {
        case SelectionLoans::Loss::selectionChanged:
            why = u"the clipboard changed before the window took it"_s;
            break;
        case SelectionLoans::Loss::wentPast:
            why = u"the window went on without taking it"_s;
            break;
        case SelectionLoans::Loss::tooMany:
            why = u"too many texts waited for the window"_s;
            break;
        }
        sentences << quoted(lost.text) + u" did not go in: "_s + why + u'.';
    }
    return sentences.join(u' ');
}
