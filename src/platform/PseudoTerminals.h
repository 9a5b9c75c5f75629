#pragma once

#include <QtGlobal>

/// Tells a terminal emulator by what every one of them does, whatever its toolkit: it holds the
/// master side of a pseudo-terminal open, to talk to the shell it runs. Main thread.
class PseudoTerminals
{
public:
    virtual ~PseudoTerminals() = default;

    /// Whether the process holds a pseudo-terminal master open; false when that cannot be told
    /// (no such process, one of another user).
    virtual bool holdsMaster(qint64 processIdentifier) = 0;
};
