#pragma once

/// The setup wizard's steps, in the order they are shown.
enum class OnboardingStep { provider, apiKey, accessibility, microphone, testRecording };

namespace OnboardingSteps {
inline constexpr OnboardingStep allCases[] = {OnboardingStep::provider, OnboardingStep::apiKey,
                                              OnboardingStep::accessibility, OnboardingStep::microphone,
                                              OnboardingStep::testRecording};
}
