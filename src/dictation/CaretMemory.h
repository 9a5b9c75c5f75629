#pragma once

#include "platform/RunningApplication.h"

#include <QString>
#include <optional>

/// What stands right before the caret in the window the dictation last wrote to, as far as the
/// app can tell without reading it: the end of what it put there. It stands in where the
/// target's text cannot be read (terminals, applications without accessible text). A key or a
/// pointer button the user presses may move the caret, so the owner forgets it then, and
/// wherever the app cannot tell what is left (an edit of a selection, a password, a failure).
/// Main thread.
class CaretMemory
{
public:
    /// `textBefore` stands before the caret of `target`'s window now. A target without a known
    /// window leaves nothing to remember.
    void remember(const std::optional<RunningApplication> &target, const QString &textBefore);
    void forget();
    /// The end of what stands before the caret of `target`'s window; none for another window,
    /// or when forgotten.
    std::optional<QString> textBefore(const std::optional<RunningApplication> &target) const;

private:
    struct Known
    {
        qint64 processIdentifier = 0;
        quint64 window = 0;
        QString text;
    };
    std::optional<Known> m_known;
};
