#include "ui/onboarding/steps/PressAndHoldButton.h"

#include <QMouseEvent>

PressAndHoldButton::PressAndHoldButton(QWidget *parent) : QToolButton(parent)
{
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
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
