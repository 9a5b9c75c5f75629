#pragma once

#include <memory>

class QObject;
class SecretStore;

/// Picks the real Linux backends, or the fakes when MURMELQUILL_FAKE_PLATFORM=1: the key
/// stream (a child of `owner`), the microphone that the recorder's default constructor uses,
/// the permission checks, the text injector, the on-device engine and the login item. Returns the secret store for the
/// key load.
namespace PlatformBackends {
std::shared_ptr<SecretStore> install(QObject *owner);
}
