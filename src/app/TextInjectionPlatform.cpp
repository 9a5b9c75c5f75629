#include "app/TextInjectionPlatform.h"

#include "core/TextInjector.h"
#include "platform/PlatformEnvironment.h"
#include "platform/atspi/AtspiFocusedText.h"
#include "platform/desktop/ClipboardPasteboard.h"
#include "platform/fake/FakeFocusedText.h"
#include "platform/fake/FakeFrontmostApplication.h"
#include "platform/fake/FakeKeySynthesizer.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/x11/X11FrontmostApplication.h"
#include "platform/x11/X11KeySynthesizer.h"

namespace TextInjectionPlatform {

void install()
{
    if (PlatformEnvironment::useFakes()) {
        static FakeFrontmostApplication frontmost;
        static FakeFocusedText focusedText;
        static FakePasteboard pasteboard;
        static FakeKeySynthesizer keys;
        TextInjector::setBackends({&frontmost, &focusedText, &pasteboard, &keys});
        return;
    }
    static X11FrontmostApplication frontmost;
    static AtspiFocusedText focusedText;
    static ClipboardPasteboard pasteboard;
    static X11KeySynthesizer keys;
    TextInjector::setBackends({&frontmost, &focusedText, &pasteboard, &keys});
}

} // namespace TextInjectionPlatform
