#pragma once

#include <QColor>
#include <QFont>
#include <QList>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPalette;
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
/// `color` made lighter or darker, as little as it takes to reach `ratio` against each of
/// `backgrounds`; where no shade reaches it against all of them, the shade that comes closest.
QColor distinctFrom(const QColor &color, const QList<QColor> &backgrounds, double ratio);
/// White or black, whichever reads better on `fill`.
QColor textOn(const QColor &fill);
/// The shades a button's face is painted in: styles paint it in a gradient that runs up to
/// half as light again as the palette's button colour, and shade it darker when pressed.
QList<QColor> faceShades(const QPalette &palette);
/// The keyboard focus indicator's colour: the accent colour, shaded to stand out 3:1 against
/// each of `backgrounds` (what lies under and beside the indicator).
QColor focusColor(const QPalette &palette, const QList<QColor> &backgrounds);
/// Marks the chosen one of a row of exclusive buttons: filled in the accent colour, shaded to
/// differ 3:1 from an unchosen button's face, with text that reads on it; unchosen ones keep
/// the plain look.
void markChosen(QAbstractButton *button, bool chosen);
/// A masked field for an API key; Qt refuses to copy or drag its text.
QLineEdit *keyField(const QString &objectName, const QString &accessibleName, QWidget *parent = nullptr);
/// A drop-down at least 220 px wide, as the pages' pickers are; `accessibleName` says what it picks.
QComboBox *picker(const QString &objectName, const QString &accessibleName, QWidget *parent = nullptr);
/// A borderless button that shows only a symbol; `accessibleName` says what it does.
QToolButton *symbolButton(const QString &symbol, const QString &objectName, const QString &accessibleName,
                          const QColor &color, QWidget *parent);

} // namespace PageStyle
