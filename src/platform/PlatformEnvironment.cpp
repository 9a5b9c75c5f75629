#include "platform/PlatformEnvironment.h"

#include <QString>

namespace PlatformEnvironment {
bool useFakes()
{
    return qEnvironmentVariable("MURMELQUILL_FAKE_PLATFORM") == QLatin1String("1");
}
} // namespace PlatformEnvironment
