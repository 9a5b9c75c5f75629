#pragma once

#include <QCoroTask>

/// Loads the chosen on-device model at launch when one is downloaded. Main thread.
namespace OnDeviceModelAutoLoad {
/// Nothing to load yet: the on-device engine is not part of this build.
QCoro::Task<void> autoLoadIfNeeded();
} // namespace OnDeviceModelAutoLoad
