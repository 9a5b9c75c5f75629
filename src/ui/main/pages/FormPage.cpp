#include "ui/main/pages/FormPage.h"

#include "ui/main/pages/FormSection.h"

#include <QVBoxLayout>

FormPage::FormPage(QWidget *parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The controls take the keyboard (Tab scrolls them into view); the page is no Tab stop.
    setFocusPolicy(Qt::NoFocus);
    m_content = new QWidget(this);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(20, 20, 20, 20);
    m_column->setSpacing(18);
    m_column->addStretch(1);
    setWidget(m_content);
}

FormSection *FormPage::addSection(FormSection *section)
{
    return insertSection(m_column->count() - 1, section);
}

FormSection *FormPage::insertSection(int index, FormSection *section)
{
    section->setParent(m_content);
    m_column->insertWidget(index, section);
    return section;
}
