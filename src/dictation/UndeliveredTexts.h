#pragma once

#include <QString>

/// The recording panel's words for texts that did not go in as dictated: one pasted into a window
/// that has not taken it, and earlier ones whose paste can no longer arrive (SelectionLoans). The
/// texts are quoted, so that the person still has them. Main thread.
class UndeliveredTexts
{
public:
    /// `text` was pasted into a window that is not answering.
    static QString pending(const QString &text);
    /// `text` was pasted into a window that answered without taking it.
    static QString leftOnClipboard(const QString &text);
    /// One sentence for each paste lost since the last call, oldest first; empty when none.
    static QString takeLost();
};
