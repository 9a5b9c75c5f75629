#include "ui/main/pages/TermRow.h"

#include "ui/common/PageStyle.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TermRow::TermRow(const DictionaryEntry &entry, QWidget *parent) : QFrame(parent), m_entry(entry)
{
    setObjectName(u"termRow"_s);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(entry.term);
    setAccessibleDescription(entry.pronunciation);
    setAutoFillBackground(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 4, 4);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    auto *term = new QLabel(entry.term, this);
    term->setObjectName(u"termText"_s);
    term->setTextFormat(Qt::PlainText);
    QFont medium = term->font();
    medium.setWeight(QFont::Medium);
    term->setFont(medium);
    column->addWidget(term);
    if (!entry.pronunciation.isEmpty()) {
        auto *pronunciation = new QLabel(entry.pronunciation, this);
        pronunciation->setObjectName(u"pronunciationText"_s);
        PageStyle::makeCaption(pronunciation);
        column->addWidget(pronunciation);
    }
    layout->addLayout(column, 1);
    auto *edit = PageStyle::symbolButton(u"pencil"_s, u"edit"_s, u"Edit "_s + entry.term, QColor(), this);
    auto *remove = PageStyle::symbolButton(u"trash"_s, u"delete"_s, u"Delete "_s + entry.term, PageStyle::red(), this);
    // Tab reaches them after the row, named after the term they act on.
    edit->setFocusPolicy(Qt::StrongFocus);
    remove->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(edit);
    layout->addWidget(remove);
    connect(edit, &QToolButton::clicked, this, &TermRow::editRequested);
    connect(remove, &QToolButton::clicked, this, &TermRow::deleteRequested);
    restyle();
}

void TermRow::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    restyle();
}

void TermRow::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Q_EMIT editRequested();
        return;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        Q_EMIT deleteKeyPressed();
        return;
    case Qt::Key_Up:
        Q_EMIT moveRequested(-1);
        return;
    case Qt::Key_Down:
        Q_EMIT moveRequested(1);
        return;
    default:
        QFrame::keyPressEvent(event);
    }
}

void TermRow::mousePressEvent(QMouseEvent *event)
{
    QFrame::mousePressEvent(event);
    Q_EMIT clicked(event->modifiers() & Qt::ControlModifier);
}

void TermRow::focusInEvent(QFocusEvent *event)
{
    QFrame::focusInEvent(event);
    restyle();
}

void TermRow::focusOutEvent(QFocusEvent *event)
{
    QFrame::focusOutEvent(event);
    restyle();
}

void TermRow::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    if (!hasFocus())
        return;
    // The focus ring every control shows, against the row's own colour.
    QPainter painter(this);
    QStyleOptionFocusRect ring;
    ring.initFrom(this);
    ring.backgroundColor = palette().color(backgroundRole());
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &ring, &painter, this);
}

void TermRow::restyle()
{
    // Selected rows in the selection colour; the focused one ringed besides.
    setBackgroundRole(m_selected ? QPalette::Highlight : QPalette::Base);
    setForegroundRole(m_selected ? QPalette::HighlightedText : QPalette::Text);
    update();
    for (QLabel *label : findChildren<QLabel *>()) {
        if (m_selected)
            PageStyle::setTextColor(label, palette().color(QPalette::HighlightedText));
        else if (label->objectName() == u"pronunciationText"_s)
            PageStyle::setTextColor(label, PageStyle::secondaryColor());
        else
            PageStyle::setTextColor(label, palette().color(QPalette::Text));
    }
}
