#include "core/AudioRecorder.h"

#include <stdexcept>

// Placeholder until the capture backend lands.
AudioRecorder::AudioRecorder(QObject *parent) : QObject(parent) {}

AudioRecorder::~AudioRecorder() = default;

QString AudioRecorder::startRecording()
{
    throw std::runtime_error("No audio input device available");
}

AudioRecorder::StopResult AudioRecorder::stopRecording()
{
    return {};
}

double AudioRecorder::recordingDuration() const
{
    return 0;
}
