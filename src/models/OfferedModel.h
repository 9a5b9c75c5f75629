#pragma once

#include <QString>
#include <optional>

/// One model a service lists as served today.
struct OfferedModel
{
    QString id;
    /// When the service has announced the model's shutdown: the date as "yyyy-MM-dd", or empty
    /// when the service gives it in a form that is not a date.
    std::optional<QString> shutdownDate;

    bool operator==(const OfferedModel &) const = default;
};
