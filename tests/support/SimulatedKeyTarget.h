#pragma once

#include "platform/KeySynthesizer.h"
#include "platform/fake/FakeFocusedText.h"
#include "platform/fake/FakePasteboard.h"

#include <QStringList>

/// What a text application does with the synthetic keys the injector sends, played on a fake
/// field and clipboard: paste fetches the clipboard (a terminal's Shift+Insert the primary
/// selection) and inserts its text at the selection, copy copies the selection, Shift+Left extends
/// it by characters, Backspace deletes characters before the caret; typed text goes in at the
/// selection. Records the text at every paste.
class SimulatedKeyTarget
{
public:
    SimulatedKeyTarget(FakeFocusedText &focused, FakePasteboard &pasteboard)
        : m_focused(focused), m_pasteboard(pasteboard)
    {
    }

    void play(SyntheticKey key, int times);
    /// Typed text goes in at the selection, as a paste's does.
    void type(const QString &text);

    QStringList pasted;                            ///< the text fetched at each paste
    QList<QList<PasteboardItem>> pastedClipboards; ///< the whole selection at each paste
    /// The window the application fetches from.
    quint64 requestor = 7;
    /// Off: a hung application that takes the keys but never fetches the paste.
    bool fetches = true;

private:
    FakeFocusedText &m_focused;
    FakePasteboard &m_pasteboard;
};
