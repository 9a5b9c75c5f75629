#pragma once

#include "dictation/InjectionHistory.h"

#include <QList>
#include <QtGlobal>

/// Insertions whose paste their target has not taken yet, as it is not answering
/// (TextInjector::Delivery::pending). Each enters the undo history once the target takes it, late
/// as that may be, in the order they were sent: it is then the text at the caret, which an undo
/// must remove. One that can no longer arrive is forgotten. Main thread.
class LateInsertions
{
public:
    /// Follows `entry`, pasted as `paste` (TextInjector::lastPaste()); the oldest is forgotten
    /// beyond InjectionHistory::maxEntries.
    void follow(quint64 paste, const InjectionHistory::Entry &entry);
    /// Moves those taken by now into `history`, oldest first, and forgets those no longer followed
    /// (SelectionLoans).
    void recordTaken(InjectionHistory &history);

private:
    struct Waiting
    {
        quint64 paste;
        InjectionHistory::Entry entry;
    };
    QList<Waiting> m_waiting;
};
