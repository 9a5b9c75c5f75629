#pragma once

#include <memory>

/// A shared_ptr that does not own `object`: lets a test hand its own member fake to
/// Backends::install(). The member must outlive the installation.
template <typename T> std::shared_ptr<T> borrowed(T &object)
{
    return std::shared_ptr<T>(std::shared_ptr<T>(), &object);
}
