#pragma once

class QObject;

/// Picks the backends of the key stream and the microphone: the fakes when
/// MURMELQUILL_FAKE_PLATFORM=1, else XInput2 and PulseAudio. The key source is a child of
/// `owner`; the recorder's default constructor then uses the chosen microphone.
namespace PlatformBackends {
void install(QObject *owner);
}
