#include "ui/main/SidebarTree.h"

#include <QMouseEvent>

bool SidebarTree::isPage(const QModelIndex &index)
{
    return index.isValid() && index.parent().isValid();
}

QModelIndex SidebarTree::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex from = currentIndex();
    QModelIndex to = QTreeWidget::moveCursor(cursorAction, modifiers);
    // Landed on a header: on in the direction of travel to the nearest page, or stay.
    const bool backwards = cursorAction == MoveUp || cursorAction == MovePrevious || cursorAction == MovePageUp;
    while (to.isValid() && !isPage(to))
        to = backwards ? indexAbove(to) : indexBelow(to);
    return to.isValid() ? to : from;
}

void SidebarTree::mousePressEvent(QMouseEvent *event)
{
    // A click on a header chooses nothing, and leaves the page's highlight where it is.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && !isPage(index)) {
        event->accept();
        return;
    }
    QTreeWidget::mousePressEvent(event);
}
