#include "services/OnboardingManager.h"

#include "foundation/SettingsKeys.h"
#include "models/ProviderType.h"
#include "models/TranscriptionProviderType.h"
#include "services/KeychainService.h"
#include "services/PermissionsManager.h"

using namespace Qt::StringLiterals;

namespace {

QString rawValue(OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::provider:
        return u"provider"_s;
    case OnboardingStep::apiKey:
        return u"apiKey"_s;
    case OnboardingStep::accessibility:
        return u"accessibility"_s;
    case OnboardingStep::microphone:
        return u"microphone"_s;
    case OnboardingStep::testRecording:
        return u"testRecording"_s;
    }
    return {};
}

} // namespace

namespace OnboardingManager {

QList<OnboardingStep> neededSteps()
{
    QList<OnboardingStep> steps;
    const bool speechKeyMissing =
        TranscriptionProviderTypes::current() == TranscriptionProviderType::openai && !KeychainService::loadOpenAIKey();
    const bool chatKeyMissing =
        ProviderTypes::requiresAPIKey(ProviderTypes::current()) && !KeychainService::loadAPIKey();
    if ((speechKeyMissing || chatKeyMissing) && !isPassed(OnboardingStep::apiKey)) {
        steps.append(OnboardingStep::provider);
        steps.append(OnboardingStep::apiKey);
    }
    if (!PermissionsManager::isAccessibilityGranted() && !isPassed(OnboardingStep::accessibility))
        steps.append(OnboardingStep::accessibility);
    if (!PermissionsManager::isMicrophoneAuthorized() && !isPassed(OnboardingStep::microphone))
        steps.append(OnboardingStep::microphone);
    if (!steps.isEmpty())
        steps.append(OnboardingStep::testRecording);
    return steps;
}

void passStep(OnboardingStep step)
{
    if (isPassed(step))
        return;
    QStringList passed = Settings::get(SettingsKeys::setupStepsPassed);
    passed.append(rawValue(step));
    Settings::set(SettingsKeys::setupStepsPassed, passed);
}

bool isPassed(OnboardingStep step)
{
    return Settings::get(SettingsKeys::setupStepsPassed).contains(rawValue(step));
}

} // namespace OnboardingManager
