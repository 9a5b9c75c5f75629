#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <QStringList>

/// The symbol names the settings window uses ("trash", "checkmark.circle.fill", ...) drawn as
/// freedesktop theme icons, or by hand where the theme has none. Main thread.
namespace SymbolIcon {

/// The theme icon for `symbol`, else a drawing of it in `color` (the palette's text colour
/// when invalid). Null for an unknown name.
QIcon icon(const QString &symbol, const QColor &color = QColor());
/// The drawing alone, whatever the theme holds.
QIcon drawn(const QString &symbol, const QColor &color = QColor());
/// The theme names tried for `symbol`, in order; empty for an unknown name.
QStringList themeNames(const QString &symbol);

} // namespace SymbolIcon
