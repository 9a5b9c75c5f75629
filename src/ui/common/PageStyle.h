#pragma once

#include <QColor>
#include <QFont>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QString;
class QToolButton;
class QWidget;

/// The few text styles and colours the settings pages share.
namespace PageStyle {

QFont captionFont(const QFont &base);
QFont headlineFont(const QFont &base);
/// Large bold titles (a wizard step's heading).
QFont titleFont(const QFont &base);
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
/// Filled in the accent colour while enabled; greyed like any button while disabled.
void makeProminent(QPushButton *button);
/// Tints an enabled button's fill, with white text; a tint too light for white text is
/// darkened until the text reads (readableFill).
void tintButton(QPushButton *button, const QColor &tint);
/// `tint`, darkened as far as needed for white text on it to reach a contrast of 4.5:1.
QColor readableFill(const QColor &tint);
/// The contrast ratio of two colours (1 to 21), as WCAG defines it.
double contrastRatio(const QColor &a, const QColor &b);
/// A masked field for an API key; Qt refuses to copy or drag its text.
QLineEdit *keyField(const QString &objectName, const QString &accessibleName, QWidget *parent = nullptr);
/// A drop-down at least 220 px wide, as the pages' pickers are; `accessibleName` says what it picks.
QComboBox *picker(const QString &objectName, const QString &accessibleName, QWidget *parent = nullptr);
/// A borderless button that shows only a symbol; `accessibleName` says what it does.
QToolButton *symbolButton(const QString &symbol, const QString &objectName, const QString &accessibleName,
                          const QColor &color, QWidget *parent);

} // namespace PageStyle
