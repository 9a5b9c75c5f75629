#pragma once

#include <QTreeWidget>

/// A list of rows grouped under section headers (the settings window's sidebar, the modes), where
/// the arrow, Home, End and page keys and the mouse go from row to row and never stop on a header
/// (which would take the highlight without choosing anything). The rows are the second level,
/// the headers the top level. Main thread.
class SectionedTree : public QTreeWidget
{
    Q_OBJECT
public:
    using QTreeWidget::QTreeWidget;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    static bool isRow(const QModelIndex &index);
};
