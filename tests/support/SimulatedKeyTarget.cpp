#include "SimulatedKeyTarget.h"

#include "foundation/Graphemes.h"

#include <algorithm>

void SimulatedKeyTarget::play(SyntheticKey key, int times)
{
    if (key == SyntheticKey::paste || key == SyntheticKey::terminalPaste) {
        pasted.append(m_pasteboard.string().value_or(QString()));
        pastedClipboards.append(m_pasteboard.contents);
    }
    if (!m_focused.field)
        return;
    FakeFocusedText::Field &f = *m_focused.field;
    const qsizetype caret = Graphemes::count(f.text.left(f.selectionStart));
    switch (key) {
    case SyntheticKey::paste:
    case SyntheticKey::terminalPaste:
        f.text.replace(f.selectionStart, f.selectionEnd - f.selectionStart, pasted.last());
        f.selectionStart += pasted.last().size();
        f.selectionEnd = f.selectionStart;
        break;
    case SyntheticKey::copy:
    case SyntheticKey::terminalCopy:
        if (f.selectionEnd > f.selectionStart)
            m_pasteboard.setString(f.text.mid(f.selectionStart, f.selectionEnd - f.selectionStart));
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
