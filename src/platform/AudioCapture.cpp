#include "platform/AudioCapture.h"

AudioCaptureError::AudioCaptureError(Kind kind, const QString &message)
    : std::runtime_error(message.toStdString()), m_kind(kind)
{
}

AudioCapture::~AudioCapture() = default;
