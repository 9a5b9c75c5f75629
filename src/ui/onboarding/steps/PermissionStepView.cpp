#include "ui/onboarding/steps/PermissionStepView.h"

#include "ui/common/PageStyle.h"

#include <QApplication>

PermissionStepView::PermissionStepView(const QString &symbol, const QString &title, const QString &explanation,
                                       QWidget *parent)
    : StepView(symbol, title, explanation, parent)
{
    m_pollTimer.setInterval(pollInterval);
    connect(&m_pollTimer, &QTimer::timeout, this, [this] { pollTick(); });
}

void PermissionStepView::startPolling()
{
    m_pollTimer.start();
}

void PermissionStepView::stopPolling()
{
    m_pollTimer.stop();
}

void PermissionStepView::showHeld(bool held)
{
    setSymbolColor(held ? PageStyle::green() : QApplication::palette().color(QPalette::Highlight));
}

void PermissionStepView::hideEvent(QHideEvent *event)
{
    // Off screen, nothing is polled; a tick never reaches a step that has left.
    stopPolling();
    StepView::hideEvent(event);
}
