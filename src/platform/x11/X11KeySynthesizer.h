#pragma once

#include "platform/KeySynthesizer.h"
#include "platform/x11/XDisplayHandle.h"

/// Synthetic keys through the XTest extension, sent to whatever window has the focus.
/// Every event is noted in the SyntheticKeyLedger first, so the key monitor knows it as ours.
class X11KeySynthesizer : public KeySynthesizer
{
public:
    X11KeySynthesizer();

    bool send(SyntheticKey key, int times = 1) override;

private:
    XDisplayHandle m_display;
    bool m_hasXTest = false;
};
