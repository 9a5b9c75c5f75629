#pragma once

#include "platform/LoginItem.h"

#include <QStringList>
#include <optional>

/// A login item held in memory; it can fail every change. Records "register" and
/// "unregister" calls in order.
class FakeLoginItem : public LoginItem
{
public:
    Status status() override { return current; }
    void registerItem() override;
    void unregisterItem() override;

    Status current = Status::notRegistered;
    /// When set, every change throws LoginItemError with this text and changes nothing.
    std::optional<QString> failure;
    QStringList calls;
};
