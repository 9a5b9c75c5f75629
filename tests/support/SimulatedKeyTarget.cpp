#include "SimulatedKeyTarget.h"

#include "foundation/Graphemes.h"

#include <algorithm>

void SimulatedKeyTarget::play(SyntheticKey key, int times)
{
    if (key == SyntheticKey::paste || key == SyntheticKey::terminalPaste) {
        if (!fetches)
            return;
        const PasteboardSelection selection =
            key == SyntheticKey::terminalPaste ? PasteboardSelection::primary : PasteboardSelection::clipboard;
        pastedClipboards.append(m_pasteboard.contentsOf(selection));
        pasted.append(m_pasteboard.fetch(selection, requestor).value_or(QString()));
    }
    if (!m_focused.field)
        return;
    FakeFocusedText::Field &f = *m_focused.field;
    const qsizetype caret = Graphemes::count(f.text.left(f.selectionStart));
    switch (key) {
    case SyntheticKey::paste:
    case SyntheticKey::terminalPaste:
        type(pasted.last());
        break;
    case SyntheticKey::copy:
        if (f.selectionEnd > f.selectionStart)
            m_pasteboard.setString(PasteboardSelection::clipboard,
                                   f.text.mid(f.selectionStart, f.selectionEnd - f.selectionStart));
        break;
    case SyntheticKey::selectLeft:
        f.selectionStart = Graphemes::offsetOf(f.text, std::max<qsizetype>(0, caret - times));
        break;
    case SyntheticKey::backspace: {
        const qsizetype from = Graphemes::offsetOf(f.text, std::max<qsizetype>(0, caret - times));
        f.text.remove(from, f.selectionEnd - from);
        f.selectionStart = f.selectionEnd = from;
        break;
    }
    }
}

void SimulatedKeyTarget::type(const QString &text)
{
    if (!m_focused.field)
        return;
    FakeFocusedText::Field &f = *m_focused.field;
    f.text.replace(f.selectionStart, f.selectionEnd - f.selectionStart, text);
    f.selectionStart += text.size();
    f.selectionEnd = f.selectionStart;
}
