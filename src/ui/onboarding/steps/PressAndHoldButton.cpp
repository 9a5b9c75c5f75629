#include "ui/onboarding/steps/PressAndHoldButton.h"

#include "ui/common/ButtonKeys.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

PressAndHoldButton::PressAndHoldButton(QWidget *parent) : QToolButton(parent)
{
    setAutoRaise(true);
    setFocusPolicy(Qt::StrongFocus);
    // Space is pressed and held here, not clicked.
    ButtonKeys::leaveAlone(this);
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
        // The focus ring every control shows, around the symbol.
        QStyleOptionFocusRect ring;
        ring.initFrom(this);
        ring.rect = symbol.adjusted(-4, -4, 4, 4).intersected(rect());
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &ring, &painter, this);
    }
}
