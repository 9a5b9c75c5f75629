#include "foundation/NotificationCenter.h"

NotificationCenter &NotificationCenter::shared()
{
    static NotificationCenter *instance = new NotificationCenter;
    return *instance;
}
