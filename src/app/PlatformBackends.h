#pragma once

#include <memory>

class SecretStore;

/// Picks the real Linux backends, or the fakes when MURMELQUILL_FAKE_PLATFORM=1, and
/// installs the permission checks. Returns the secret store for the key load.
namespace PlatformBackends {
std::shared_ptr<SecretStore> install();
}
