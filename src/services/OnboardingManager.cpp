#include "services/OnboardingManager.h"

#include "models/ProviderType.h"
#include "models/TranscriptionProviderType.h"
#include "services/KeychainService.h"
#include "services/PermissionsManager.h"

namespace OnboardingManager {

QList<OnboardingStep> neededSteps()
{
    QList<OnboardingStep> steps;
    const bool speechKeyMissing =
        TranscriptionProviderTypes::current() == TranscriptionProviderType::openai && !KeychainService::loadOpenAIKey();
    const bool chatKeyMissing =
        ProviderTypes::requiresAPIKey(ProviderTypes::current()) && !KeychainService::loadAPIKey();
    if (speechKeyMissing || chatKeyMissing) {
        steps.append(OnboardingStep::provider);
        steps.append(OnboardingStep::apiKey);
    }
    if (!PermissionsManager::isAccessibilityGranted())
        steps.append(OnboardingStep::accessibility);
    if (!PermissionsManager::isMicrophoneAuthorized())
        steps.append(OnboardingStep::microphone);
    if (!steps.isEmpty())
        steps.append(OnboardingStep::testRecording);
    return steps;
}

} // namespace OnboardingManager
