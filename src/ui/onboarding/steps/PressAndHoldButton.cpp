#include "ui/onboarding/steps/PressAndHoldButton.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

PressAndHoldButton::PressAndHoldButton(QWidget *parent) : QToolButton(parent)
{
    setAutoRaise(true);
    setFocusPolicy(Qt::StrongFocus);
}

void PressAndHoldButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    Q_EMIT pressStarted(event->globalPosition().toPoint());
}

void PressAndHoldButton::mouseReleaseEvent(QMouseEvent *event)
{
    // No click: the press alone counts.
    event->accept();
}

void PressAndHoldButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Space) {
        QToolButton::keyPressEvent(event);
        return;
    }
    event->accept();
    if (!event->isAutoRepeat())
        Q_EMIT keyPressStarted();
}

void PressAndHoldButton::keyReleaseEvent(QKeyEvent *event)
{
    // No click on Space either; the release belongs to whoever follows the press.
    if (event->key() == Qt::Key_Space) {
        event->accept();
        return;
    }
    QToolButton::keyReleaseEvent(event);
}

void PressAndHoldButton::paintEvent(QPaintEvent *)
{
    // The round symbol alone: no square panel on hover or press.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSize size = iconSize();
    const QRect symbol(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    icon().paint(&painter, symbol, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    if (hasFocus()) {
        QPen ring(palette().color(QPalette::Highlight), 2);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(symbol).adjusted(-2, -2, 2, 2));
    }
}
