#pragma once

#include "platform/KeySynthesizer.h"
#include "platform/fake/FakeFocusedText.h"
#include "platform/fake/FakePasteboard.h"

#include <QStringList>

/// What a text application does with the synthetic keys the injector sends, played on a fake
/// field and clipboard: paste inserts the clipboard text at the selection, copy copies the
/// selection, Shift+Left extends it by characters, Backspace deletes characters before the caret.
/// Records the clipboard at every paste.
class SimulatedKeyTarget
{
public:
    SimulatedKeyTarget(FakeFocusedText &focused, FakePasteboard &pasteboard)
        : m_focused(focused), m_pasteboard(pasteboard)
    {
    }

    void play(SyntheticKey key, int times);

    QStringList pasted;                            ///< the clipboard text at each paste
    QList<QList<PasteboardItem>> pastedClipboards; ///< the whole clipboard at each paste

private:
    FakeFocusedText &m_focused;
    FakePasteboard &m_pasteboard;
};
