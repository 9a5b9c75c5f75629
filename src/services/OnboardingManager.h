#pragma once

#include "models/OnboardingStep.h"

#include <QList>

/// Decides which setup steps are still open. Main thread.
namespace OnboardingManager {

/// Computed afresh at every call from the stored providers, the keys and the permissions:
/// provider + apiKey when the speech engine's or the chat service's key is missing, then
/// accessibility, then microphone, then testRecording when anything came before. A step the
/// user passed without doing it (passStep) is left out. Stores nothing.
QList<OnboardingStep> neededSteps();

/// The user went on without what `step` asks for (no key, no microphone, no accessibility):
/// the wizard no longer comes back for it by itself. Passing the key step passes the provider
/// step with it. The dictation still says what is missing when the hotkey is used.
void passStep(OnboardingStep step);
bool isPassed(OnboardingStep step);

} // namespace OnboardingManager
