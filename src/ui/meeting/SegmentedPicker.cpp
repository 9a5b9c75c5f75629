#include "ui/meeting/SegmentedPicker.h"

#include "ui/common/PageStyle.h"
#include "ui/common/SymbolIcon.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

SegmentedPicker::SegmentedPicker(const QString &label, const QList<Option> &options, QWidget *parent)
    : QWidget(parent), m_options(options), m_group(new QButtonGroup(this))
{
    setAccessibleName(label);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *caption = new QLabel(label, this);
    layout->addWidget(caption);
    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    for (qsizetype i = 0; i < options.size(); ++i) {
        const Option &option = options.at(i);
        auto *button = new QToolButton(this);
        button->setObjectName(label.toLower() + u'-' + option.tag);
        button->setText(option.title);
        button->setAccessibleName(option.title);
        if (!option.symbol.isEmpty()) {
            button->setIcon(SymbolIcon::icon(option.symbol));
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        }
        button->setCheckable(true);
        // The chosen segment is filled, so that it shows in dark palettes too.
        connect(button, &QToolButton::toggled, button, [button, symbol = option.symbol](bool chosen) {
            PageStyle::markChosen(button, chosen);
            if (!symbol.isEmpty())
                button->setIcon(chosen ? SymbolIcon::drawn(symbol, button->palette().color(QPalette::ButtonText))
                                       : SymbolIcon::icon(symbol));
        });
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Titles are never cut; the row grows instead.
        button->setMinimumWidth(button->sizeHint().width());
        m_group->addButton(button, int(i));
        segments->addWidget(button);
    }
    layout->addLayout(segments, 1);
    m_group->setExclusive(true);
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) { Q_EMIT chosen(m_options.at(id).tag); });
}

QString SegmentedPicker::current() const
{
    const int id = m_group->checkedId();
    return id < 0 ? QString() : m_options.at(id).tag;
}

void SegmentedPicker::setCurrent(const QString &tag)
{
    for (qsizetype i = 0; i < m_options.size(); ++i) {
        if (m_options.at(i).tag == tag)
            m_group->button(int(i))->setChecked(true);
    }
}
