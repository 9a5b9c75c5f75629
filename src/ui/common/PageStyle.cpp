#include "ui/common/PageStyle.h"

#include "ui/common/SymbolIcon.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>
#include <cmath>

namespace PageStyle {

QFont captionFont(const QFont &base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.85);
    return font;
}

QFont headlineFont(const QFont &base)
{
    QFont font = base;
    font.setBold(true);
    return font;
}

QFont titleFont(const QFont &base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 1.35);
    font.setBold(true);
    return font;
}

QFont monospacedFont(qreal pointSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (pointSize > 0)
        font.setPointSizeF(pointSize);
    return font;
}

QColor secondaryColor()
{
    const QPalette palette = QApplication::palette();
    const QColor text = palette.color(QPalette::WindowText);
    const QColor window = palette.color(QPalette::Window);
    // Halfway between text and background reads as secondary on light and dark palettes.
    return QColor((text.red() + window.red()) / 2, (text.green() + window.green()) / 2,
                  (text.blue() + window.blue()) / 2);
}

QColor green()
{
    return QColor(0x2e, 0x9d, 0x4b);
}

QColor red()
{
    return QColor(0xd1, 0x34, 0x38);
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

void makeCaption(QLabel *label)
{
    label->setFont(captionFont(label->font()));
    setTextColor(label, secondaryColor());
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
}

double contrastRatio(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        const QColor rgb = c.toRgb();
        return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableFill(const QColor &tint)
{
    // The app's style fills a tinted button flat in its colour (ControlEdgeStyle).
    constexpr double wanted = 4.5;
    QColor fill = tint.toHsl();
    while (contrastRatio(Qt::white, fill) < wanted && fill.lightness() > 0)
        fill.setHsl(fill.hslHue(), fill.hslSaturation(), std::max(0, fill.lightness() - 4));
    return fill.toRgb();
}

QColor distinctFrom(const QColor &color, const QList<QColor> &backgrounds, double ratio)
{
    const auto weakest = [&backgrounds](const QColor &shade) {
        double worst = 21;
        for (const QColor &background : backgrounds)
            worst = std::min(worst, contrastRatio(shade, background));
        return worst;
    };
    QColor best = color.toRgb();
    double bestContrast = weakest(best);
    const QColor hsl = color.toHsl();
    // Lighter and darker by the same step in turn: the nearest shade that stands out wins.
    for (int step = 2; bestContrast < ratio && step <= 256; step += 2) {
        for (const int lightness : {hsl.lightness() + step, hsl.lightness() - step}) {
            const QColor shade =
                QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(), std::clamp(lightness, 0, 255)).toRgb();
            const double contrast = weakest(shade);
            if (contrast > bestContrast) {
                best = shade;
                bestContrast = contrast;
            }
            if (contrast >= ratio)
                break;
        }
    }
    return best;
}

QColor textOn(const QColor &fill)
{
    return contrastRatio(Qt::white, fill) >= contrastRatio(Qt::black, fill) ? QColor(Qt::white) : QColor(Qt::black);
}

QList<QColor> faceShades(const QPalette &palette)
{
    const QColor button = palette.color(QPalette::Button);
    return {button.darker(110), button, button.lighter(150)};
}

QColor focusColor(const QPalette &palette, const QList<QColor> &backgrounds)
{
    return distinctFrom(palette.color(QPalette::Highlight), backgrounds, 3.0);
}

void markChosen(QAbstractButton *button, bool chosen)
{
    if (!chosen) {
        // Back to the palette around it.
        button->setPalette(QPalette());
        return;
    }
    const QPalette plain = button->parentWidget() ? button->parentWidget()->palette() : QApplication::palette();
    const QColor fill = distinctFrom(readableFill(plain.color(QPalette::Highlight)),
                                     faceShades(plain) << plain.color(QPalette::Window), 3.0);
    QPalette palette = plain;
    // Disabled too: a picker that cannot be changed still shows what is chosen.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Button, fill);
        palette.setColor(group, QPalette::ButtonText, textOn(fill));
    }
    button->setPalette(palette);
}

void tintButton(QPushButton *button, const QColor &tint)
{
    QPalette palette = button->palette();
    // Only the enabled groups: a disabled button keeps the style's greyed look.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Button, readableFill(tint));
        palette.setColor(group, QPalette::ButtonText, Qt::white);
    }
    button->setPalette(palette);
}

void makeProminent(QPushButton *button)
{
    tintButton(button, QApplication::palette().color(QPalette::Highlight));
}

QLineEdit *keyField(const QString &objectName, const QString &accessibleName, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setAccessibleName(accessibleName);
    field->setEchoMode(QLineEdit::Password);
    return field;
}

QComboBox *picker(const QString &objectName, const QString &accessibleName, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(objectName);
    combo->setAccessibleName(accessibleName);
    combo->setMinimumWidth(220);
    return combo;
}

QToolButton *symbolButton(const QString &symbol, const QString &objectName, const QString &accessibleName,
                          const QColor &color, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    button->setIcon(SymbolIcon::icon(symbol, color));
    button->setAutoRaise(true);
    return button;
}

} // namespace PageStyle
