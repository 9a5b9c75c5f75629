#include "ui/recordingpanel/PanelSymbol.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

PanelSymbol::PanelSymbol(Shape shape, const QColor &color, QWidget *parent)
    : QWidget(parent), m_shape(shape), m_color(color)
{
    // Sized like a symbol in the title-3 text style.
    setFixedSize(shape == Shape::crossInCircle ? QSize(18, 18) : QSize(20, 18));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PanelSymbol::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);

    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    QPainterPath glyph;
    QPainterPathStroker stroker;
    stroker.setCapStyle(Qt::RoundCap);

    if (m_shape == Shape::crossInCircle) {
        shape.addEllipse(box);
        const QPointF c = box.center();
        const double arm = box.width() * 0.19;
        QPainterPath cross;
        cross.moveTo(c + QPointF(-arm, -arm));
        cross.lineTo(c + QPointF(arm, arm));
        cross.moveTo(c + QPointF(arm, -arm));
        cross.lineTo(c + QPointF(-arm, arm));
        stroker.setWidth(box.width() * 0.12);
        glyph = stroker.createStroke(cross);
    } else {
        // A triangle with rounded corners: stroke a slightly smaller one with round joins.
        const double inset = 1.6;
        QPainterPath triangle;
        triangle.moveTo(box.center().x(), box.top() + inset);
        triangle.lineTo(box.right() - inset, box.bottom() - inset);
        triangle.lineTo(box.left() + inset, box.bottom() - inset);
        triangle.closeSubpath();
        QPainterPathStroker rounder;
        rounder.setWidth(2 * inset);
        rounder.setJoinStyle(Qt::RoundJoin);
        shape = rounder.createStroke(triangle).united(triangle);

        const double x = box.center().x();
        QPainterPath bar;
        bar.moveTo(x, box.top() + box.height() * 0.36);
        bar.lineTo(x, box.top() + box.height() * 0.62);
        stroker.setWidth(box.width() * 0.11);
        glyph = stroker.createStroke(bar);
        const double dot = box.width() * 0.065;
        glyph.addEllipse(QPointF(x, box.top() + box.height() * 0.78), dot, dot);
    }
    painter.drawPath(shape.subtracted(glyph));
}
