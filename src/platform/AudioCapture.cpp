#include "platform/AudioCapture.h"

AudioCaptureError::AudioCaptureError(Kind kind, const QString &message) : UserFacingError(message), m_kind(kind) {}

AudioCapture::~AudioCapture() = default;
