#include "app/PlatformBackends.h"

#include "platform/AudioCapture.h"
#include "platform/HotkeySource.h"
#include "platform/PlatformEnvironment.h"
#include "platform/fake/FakeAudioCapture.h"
#include "platform/fake/FakeHotkeySource.h"
#include "platform/pulse/PulseAudioCapture.h"
#include "platform/x11/XInput2HotkeySource.h"

namespace PlatformBackends {

void install(QObject *owner)
{
    if (PlatformEnvironment::useFakes()) {
        HotkeySource::setShared(new FakeHotkeySource(owner));
        AudioCapture::setFactory([] { return std::make_unique<FakeAudioCapture>(); });
        return;
    }
    HotkeySource::setShared(new XInput2HotkeySource(owner));
    AudioCapture::setFactory([] { return std::make_unique<PulseAudioCapture>(); });
}

} // namespace PlatformBackends
