#include "platform/fake/FakeLoginItem.h"

using namespace Qt::StringLiterals;

void FakeLoginItem::registerItem()
{
    calls.append(u"register"_s);
    if (failure)
        throw LoginItemError(*failure);
    current = Status::enabled;
}

void FakeLoginItem::unregisterItem()
{
    calls.append(u"unregister"_s);
    if (failure)
        throw LoginItemError(*failure);
    current = Status::notRegistered;
}
