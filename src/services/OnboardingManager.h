#pragma once

#include "models/OnboardingStep.h"

#include <QList>

/// Decides which setup steps are still open. Main thread.
namespace OnboardingManager {

/// Computed afresh at every call from the stored providers, the keys and the permissions:
/// provider + apiKey when the speech engine's or the chat service's key is missing, then
/// accessibility, then microphone, then testRecording when anything came before. Stores nothing.
QList<OnboardingStep> neededSteps();

} // namespace OnboardingManager
