#include "ui/main/pages/FormSection.h"

#include "ui/common/PageStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

FormSection::FormSection(const QString &header, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    m_headerLayout = new QHBoxLayout;
    m_headerLayout->setContentsMargins(4, 0, 4, 0);
    m_header = new QLabel(this);
    m_header->setObjectName(u"sectionHeader"_s);
    m_header->setTextFormat(Qt::PlainText);
    m_header->setFont(PageStyle::headlineFont(m_header->font()));
    m_headerLayout->addWidget(m_header);
    m_headerLayout->addStretch();
    layout->addLayout(m_headerLayout);

    auto *box = new QFrame(this);
    box->setObjectName(u"sectionBox"_s);
    box->setFrameShape(QFrame::StyledPanel);
    box->setAutoFillBackground(true);
    box->setBackgroundRole(QPalette::Base);
    m_rows = new QVBoxLayout(box);
    m_rows->setContentsMargins(12, 10, 12, 10);
    m_rows->setSpacing(10);
    layout->addWidget(box, 1);

    m_footer = new QLabel(this);
    m_footer->setObjectName(u"sectionFooter"_s);
    m_footer->setContentsMargins(4, 0, 4, 0);
    PageStyle::makeCaption(m_footer);
    layout->addWidget(m_footer);

    setHeader(header);
    setFooter({});
}

void FormSection::setHeader(const QString &text)
{
    m_header->setText(text);
    m_header->setVisible(!text.isEmpty());
}

void FormSection::setFooter(const QString &text)
{
    m_footer->setText(text);
    m_footer->setVisible(!text.isEmpty());
}

QString FormSection::header() const
{
    return m_header->text();
}

QString FormSection::footer() const
{
    return m_footer->text();
}

QWidget *FormSection::addRow(const QString &label, QWidget *control)
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *text = new QLabel(label, row);
    text->setTextFormat(Qt::PlainText);
    text->setBuddy(control);
    layout->addWidget(text);
    layout->addStretch();
    control->setParent(row);
    layout->addWidget(control);
    m_rows->addWidget(row);
    return row;
}

QWidget *FormSection::addRow(QWidget *widget)
{
    m_rows->addWidget(widget);
    return widget;
}

QWidget *FormSection::addRow(std::initializer_list<QWidget *> widgets, int spacing)
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget *widget : widgets) {
        if (widget)
            layout->addWidget(widget);
        else
            layout->addStretch();
    }
    m_rows->addWidget(row);
    return row;
}
