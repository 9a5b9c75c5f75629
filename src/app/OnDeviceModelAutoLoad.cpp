#include "app/OnDeviceModelAutoLoad.h"

namespace OnDeviceModelAutoLoad {

QCoro::Task<void> autoLoadIfNeeded()
{
    co_return;
}

} // namespace OnDeviceModelAutoLoad
