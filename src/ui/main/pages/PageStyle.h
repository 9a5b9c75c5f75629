#pragma once

#include <QColor>
#include <QFont>

class QLabel;
class QString;
class QToolButton;
class QWidget;

/// The few text styles and colours the settings pages share.
namespace PageStyle {

QFont captionFont(const QFont &base);
QFont headlineFont(const QFont &base);
/// The system fixed-pitch font at `pointSize` (the base size when 0).
QFont monospacedFont(qreal pointSize = 0);
/// Grey text for hints and footers.
QColor secondaryColor();
QColor green();
QColor red();
/// Sets the label's text colour.
void setTextColor(QWidget *widget, const QColor &color);
/// A footer line: caption font, secondary colour, wrapped, plain text.
void makeCaption(QLabel *label);
/// A borderless button that shows only a symbol; `accessibleName` says what it does.
QToolButton *symbolButton(const QString &symbol, const QString &objectName, const QString &accessibleName,
                          const QColor &color, QWidget *parent);

} // namespace PageStyle
