#include "platform/LoginItem.h"

using namespace Qt::StringLiterals;

namespace {

class NullLoginItem final : public LoginItem
{
public:
    Status status() override { return Status::notRegistered; }
    void registerItem() override { throw LoginItemError(u"Launching at login is not available here."_s); }
    void unregisterItem() override {}
};

std::shared_ptr<LoginItem> &installed()
{
    static std::shared_ptr<LoginItem> item;
    return item;
}

} // namespace

LoginItem &LoginItem::shared()
{
    if (const std::shared_ptr<LoginItem> &item = installed())
        return *item;
    static NullLoginItem fallback;
    return fallback;
}

void LoginItem::setShared(std::shared_ptr<LoginItem> item)
{
    installed() = std::move(item);
}
