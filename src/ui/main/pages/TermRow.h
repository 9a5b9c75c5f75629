#pragma once

#include "models/DictionaryEntry.h"

#include <QFrame>

class QToolButton;

/// One term of the dictionary page: the term, its hint below it, and the edit and delete
/// buttons. The row itself takes the keyboard: Return edits, Delete (or Backspace) deletes,
/// Up and Down move to the neighbouring rows. Its buttons are ordinary children, Tab stops
/// after the row, so assistive tools and the keyboard reach them. Main thread.
class TermRow : public QFrame
{
    Q_OBJECT
public:
    explicit TermRow(const DictionaryEntry &entry, QWidget *parent = nullptr);

    const DictionaryEntry &entry() const { return m_entry; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

Q_SIGNALS:
    void editRequested();
    /// Its trash button.
    void deleteRequested();
    /// Delete or Backspace on the row.
    void deleteKeyPressed();
    /// Up (-1) or Down (+1) on the row.
    void moveRequested(int step);
    /// A click; `extend` when Control was held (the selection grows instead of starting anew).
    void clicked(bool extend);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void restyle();

    DictionaryEntry m_entry;
    bool m_selected = false;
};
