#pragma once

#include <QIcon>

/// The status icon, drawn here so it does not depend on the icon theme.
namespace TrayIcon {
QIcon idle();
}
