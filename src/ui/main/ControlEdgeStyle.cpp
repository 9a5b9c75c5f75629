#include "ui/main/ControlEdgeStyle.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOption>

namespace {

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
/// was chosen for (styles lighten and fade their fills); a ring in the text colour shows focus.
void drawTintedPanel(const QStyleOption *option, QPainter *painter)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor fill = option->palette.color(QPalette::Button);
    if (option->state & (QStyle::State_Sunken | QStyle::State_On))
        fill = fill.darker(115);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    const QRectF panel = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->drawRoundedRect(panel, 4, 4);
    if (option->state & QStyle::State_HasFocus) {
        painter->setPen(QPen(option->palette.color(QPalette::ButtonText), 1.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(panel.adjusted(2, 2, -2, -2), 3, 3);
    }
    painter->restore();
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
        break;
    case PE_PanelButtonCommand:
        if (isPlainButton(option))
            outline(painter, option->rect, edgeColor(option->palette), false);
        break;
    default:
        break;
    }
}

void ControlEdgeStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                          const QWidget *widget) const
{
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if ((control == CC_ComboBox || control == CC_SpinBox) && (option->state & State_Enabled))
        outline(painter, option->rect, edgeColor(option->palette), false);
}
