#pragma once

#include <QTreeWidget>

/// The settings window's sidebar: pages grouped under section headers, where the arrow, Home,
/// End and page keys and the mouse go from page to page and never stop on a header (which
/// would take the highlight without changing the page). Pages are the second-level rows.
/// Main thread.
class SidebarTree : public QTreeWidget
{
    Q_OBJECT
public:
    using QTreeWidget::QTreeWidget;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    static bool isPage(const QModelIndex &index);
};
