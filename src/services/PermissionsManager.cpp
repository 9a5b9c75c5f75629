#include "services/PermissionsManager.h"

// Placeholder until the platform checks land.
namespace PermissionsManager {

bool isAccessibilityGranted()
{
    return false;
}

bool isMicrophoneAuthorized()
{
    return false;
}

QCoro::Task<bool> requestMicrophoneAccess()
{
    co_return isMicrophoneAuthorized();
}

void openAccessibilitySettings() {}

void openMicrophoneSettings() {}

} // namespace PermissionsManager
