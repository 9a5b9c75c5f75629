#pragma once

#include "platform/KeySynthesizer.h"

#include <QList>
#include <functional>

/// Records the chords sent; `fail` makes every send fail. `onSend` lets a test play the
/// target application (paste the clipboard into a field, and so on).
class FakeKeySynthesizer : public KeySynthesizer
{
public:
    struct Sent
    {
        SyntheticKey key;
        int times;
        bool operator==(const Sent &) const = default;
    };

    bool send(SyntheticKey key, int times = 1) override;

    bool fail = false;
    QList<Sent> sent;
    std::function<void(SyntheticKey key, int times)> onSend;
};
