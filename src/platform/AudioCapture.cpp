#include "platform/AudioCapture.h"

using namespace Qt::StringLiterals;

namespace {

class NullAudioCapture final : public AudioCapture
{
public:
    void open() override
    {
        throw AudioCaptureError(AudioCaptureError::Kind::noInputDevice, u"No audio capture backend"_s);
    }
    void start(FramesHandler, FailureHandler) override
    {
        throw AudioCaptureError(AudioCaptureError::Kind::noInputDevice, u"No audio capture backend"_s);
    }
    void stop() override {}
};

AudioCapture::Factory &installedFactory()
{
    static AudioCapture::Factory factory;
    return factory;
}

} // namespace

AudioCaptureError::AudioCaptureError(Kind kind, const QString &message) : UserFacingError(message), m_kind(kind) {}

AudioCapture::~AudioCapture() = default;

std::unique_ptr<AudioCapture> AudioCapture::create()
{
    if (installedFactory()) {
        if (auto capture = installedFactory()())
            return capture;
    }
    return std::make_unique<NullAudioCapture>();
}

void AudioCapture::setFactory(Factory factory)
{
    installedFactory() = std::move(factory);
}
