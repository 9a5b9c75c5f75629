#pragma once

#include "platform/PseudoTerminals.h"

/// Reads the process's open files in /proc: a pseudo-terminal master is a descriptor of the
/// multiplexer /dev/ptmx.
class ProcPseudoTerminals : public PseudoTerminals
{
public:
    bool holdsMaster(qint64 processIdentifier) override;
};
