#pragma once

#include "platform/PseudoTerminals.h"

#include <QSet>

/// The processes a test says hold a pseudo-terminal master.
class FakePseudoTerminals : public PseudoTerminals
{
public:
    bool holdsMaster(qint64 processIdentifier) override { return holders.contains(processIdentifier); }

    QSet<qint64> holders;
};
