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
