#pragma once

#include <QString>

class QWidget;

/// Saves a rendering of the widget to <build>/shots/<name>.png (or $MQ_SHOTS_DIR) and
/// returns the path; empty when it could not be written.
namespace Screenshot {
QString save(QWidget *widget, const QString &name);
QString directory();
} // namespace Screenshot
