#include "ui/common/SectionedTree.h"

#include <QMouseEvent>

bool SectionedTree::isRow(const QModelIndex &index)
{
    return index.isValid() && index.parent().isValid();
}

QModelIndex SectionedTree::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex from = currentIndex();
    QModelIndex to = QTreeWidget::moveCursor(cursorAction, modifiers);
    // Landed on a header: on in the direction of travel to the nearest row, or stay.
    const bool backwards = cursorAction == MoveUp || cursorAction == MovePrevious || cursorAction == MovePageUp;
    while (to.isValid() && !isRow(to))
        to = backwards ? indexAbove(to) : indexBelow(to);
    return to.isValid() ? to : from;
}

void SectionedTree::mousePressEvent(QMouseEvent *event)
{
    // A click on a header chooses nothing, and leaves the highlight where it is.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && !isRow(index)) {
        event->accept();
        return;
    }
    QTreeWidget::mousePressEvent(event);
}
