#include "ui/common/FocusRing.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace {

/// The colour `widget` shows at its edge: that of its viewport for a scroll area, else of the
/// nearest of it and its parents that paints a background.
QColor shownAt(const QWidget *widget)
{
    if (const auto *area = qobject_cast<const QAbstractScrollArea *>(widget))
        widget = area->viewport();
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->autoFillBackground() || w->isWindow())
            return w->palette().color(w->backgroundRole());
    }
    return widget->palette().color(QPalette::Window);
}

} // namespace

FocusRing::FocusRing(QWidget *target) : QWidget(target), m_target(target)
{
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    target->installEventFilter(this);
    follow();
}

FocusRing *FocusRing::attach(QWidget *target)
{
    return new FocusRing(target);
}

bool FocusRing::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Resize:
        case QEvent::ChildAdded:
        case QEvent::PaletteChange:
            follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::follow()
{
    setGeometry(m_target->rect());
    setVisible(m_target->hasFocus());
    // Over whatever the widget holds, a viewport or children added later included.
    raise();
    update();
}

void FocusRing::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOptionFocusRect ring;
    ring.initFrom(m_target);
    ring.rect = rect();
    ring.backgroundColor = shownAt(m_target);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &ring, &painter, this);
}
