#pragma once

#include "platform/FocusedText.h"

/// The focused element over AT-SPI: the focused object inside the active window of the
/// given application (of any but this process for 0). Calls are synchronous D-Bus calls with a short
/// time-out, so a hung application costs about a second, never a freeze. Offsets follow the
/// toolkit: Qt counts UTF-16 units; GTK and the others count code points and take the
/// inserted length in UTF-8 bytes.
class AtspiFocusedText : public FocusedText
{
public:
    AtspiFocusedText();

    std::unique_ptr<FocusedTextElement> focusedElement(qint64 processIdentifier) override;

    /// Per D-Bus call.
    static constexpr int callTimeoutMs = 1000;

private:
    bool m_ready = false;
};
