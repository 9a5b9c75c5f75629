#include "ui/main/ControlEdgeStyle.h"

#include "ui/common/PageStyle.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QStyleOption>

namespace {

constexpr int ringWidth = 2;

/// A button whose fill someone tinted has an edge of its own colour.
bool isPlainButton(const QStyleOption *option)
{
    return option->palette.color(QPalette::Active, QPalette::Button) ==
           QApplication::palette().color(QPalette::Active, QPalette::Button);
}

void outline(QPainter *painter, const QRectF &rect, const QColor &color, bool round)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(color, 1));
    painter->setBrush(Qt::NoBrush);
    const QRectF edge = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    if (round)
        painter->drawEllipse(edge);
    else
        painter->drawRoundedRect(edge, 2, 2);
    painter->restore();
}

/// A tinted button's fill exactly in its colour, so that its text keeps the contrast the tint
/// was chosen for (styles lighten and fade their fills).
void drawTintedPanel(const QStyleOption *option, QPainter *painter)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor fill = option->palette.color(QPalette::Button);
    // Pressed, not checked: a chosen segment keeps the colour its text was picked for.
    if (option->state & QStyle::State_Sunken)
        fill = fill.darker(115);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter->restore();
}

/// The colour that shows around `widget`: that of the nearest parent that paints a background.
QColor behind(const QWidget *widget, const QPalette &palette)
{
    for (const QWidget *parent = widget ? widget->parentWidget() : nullptr; parent; parent = parent->parentWidget()) {
        if (parent->autoFillBackground() || parent->isWindow())
            return parent->palette().color(parent->backgroundRole());
    }
    return palette.color(QPalette::Window);
}

/// The focus ring along the inside of `rect`, square-cornered so that it stays crisp.
void ring(QPainter *painter, const QRect &rect, const QPalette &palette, const QList<QColor> &under)
{
    if (rect.width() <= 2 * ringWidth || rect.height() <= 2 * ringWidth)
        return;
    const QColor color = PageStyle::focusColor(palette, under);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->fillRect(QRect(rect.left(), rect.top(), rect.width(), ringWidth), color);
    painter->fillRect(QRect(rect.left(), rect.bottom() - ringWidth + 1, rect.width(), ringWidth), color);
    painter->fillRect(QRect(rect.left(), rect.top(), ringWidth, rect.height()), color);
    painter->fillRect(QRect(rect.right() - ringWidth + 1, rect.top(), ringWidth, rect.height()), color);
    painter->restore();
}

bool hasFocus(const QStyleOption *option)
{
    return option->state & QStyle::State_HasFocus;
}

} // namespace

ControlEdgeStyle::ControlEdgeStyle() : QProxyStyle() {}

QColor ControlEdgeStyle::edgeColor(const QPalette &palette)
{
    const QColor text = palette.color(QPalette::Text).toRgb();
    const QColor base = palette.color(QPalette::Base).toRgb();
    return QColor((text.red() + base.red()) / 2, (text.green() + base.green()) / 2, (text.blue() + base.blue()) / 2);
}

void ControlEdgeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                     const QWidget *widget) const
{
    if (element == PE_FrameFocusRect) {
        // The style's own marks the focus only after a Tab, and faintly; this one always, and
        // against the item or control it surrounds.
        QList<QColor> under{behind(widget, option->palette)};
        if (const auto *focus = qstyleoption_cast<const QStyleOptionFocusRect *>(option)) {
            if (focus->backgroundColor.isValid())
                under = {focus->backgroundColor};
            if (option->state & State_Item)
                under.append(option->palette.color(QPalette::Base));
        }
        ring(painter, option->rect, option->palette, under);
        return;
    }
    if (element == PE_PanelButtonCommand && !isPlainButton(option)) {
        drawTintedPanel(option, painter);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (!(option->state & State_Enabled))
        return;
    switch (element) {
    case PE_IndicatorCheckBox:
        outline(painter, option->rect, edgeColor(option->palette), false);
        break;
    case PE_IndicatorRadioButton:
        outline(painter, option->rect, edgeColor(option->palette), true);
        break;
    case PE_FrameLineEdit:
        outline(painter, option->rect, edgeColor(option->palette), false);
        if (hasFocus(option))
            ring(painter, option->rect.adjusted(1, 1, -1, -1), option->palette,
                 {option->palette.color(QPalette::Base), behind(widget, option->palette)});
        break;
    case PE_Frame:
        // A text view or list that holds the keyboard: its frame line (the style draws it a
        // shade darker than the window) turns to the focus colour.
        if (hasFocus(option) && qobject_cast<const QAbstractScrollArea *>(widget)) {
            painter->save();
            painter->setPen(PageStyle::focusColor(option->palette, {option->palette.color(QPalette::Base),
                                                                    option->palette.color(QPalette::Window).darker(140),
                                                                    behind(widget, option->palette)}));
            painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
            painter->restore();
        }
        break;
    case PE_PanelButtonCommand:
        if (isPlainButton(option))
            outline(painter, option->rect, edgeColor(option->palette), false);
        break;
    default:
        break;
    }
}

void ControlEdgeStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                   const QWidget *widget) const
{
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    if (element != CE_PushButton || !button || !hasFocus(option)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // The ring inside the button's face, instead of the style's faint one.
    QStyleOptionButton unfocused = *button;
    unfocused.state &= ~State_HasFocus;
    QProxyStyle::drawControl(element, &unfocused, painter, widget);
    ring(painter, option->rect.adjusted(2, 2, -2, -2), option->palette, PageStyle::faceShades(option->palette));
}

void ControlEdgeStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                          const QWidget *widget) const
{
    if (const auto *tool = qstyleoption_cast<const QStyleOptionToolButton *>(option);
        control == CC_ToolButton && tool && hasFocus(option)) {
        QStyleOptionToolButton unfocused = *tool;
        unfocused.state &= ~State_HasFocus;
        QProxyStyle::drawComplexControl(control, &unfocused, painter, widget);
        // A button without a panel of its own shows what lies behind it.
        QList<QColor> under = PageStyle::faceShades(option->palette);
        if (option->state & State_AutoRaise)
            under.append(behind(widget, option->palette));
        // A filled one (a chosen segment) has its ring on the fill on both sides, as a filled
        // push button has: at its edge the ring, shaded against the fill, would border the page
        // (a dark ring on a dark page beside a light fill).
        const int inset = isPlainButton(option) ? 1 : 2;
        ring(painter, option->rect.adjusted(inset, inset, -inset, -inset), option->palette, under);
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if ((control == CC_ComboBox || control == CC_SpinBox) && (option->state & State_Enabled)) {
        outline(painter, option->rect, edgeColor(option->palette), false);
        if (hasFocus(option))
            ring(painter, option->rect.adjusted(1, 1, -1, -1), option->palette,
                 PageStyle::faceShades(option->palette) << behind(widget, option->palette));
    }
}
