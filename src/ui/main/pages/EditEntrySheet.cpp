#include "ui/main/pages/EditEntrySheet.h"

#include "ui/common/PageStyle.h"
#include "ui/main/pages/DictionaryPageView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

EditEntrySheet::EditEntrySheet(const DictionaryEntry &entry, std::function<void(const DictionaryEntry &)> onSave,
                               QWidget *parent)
    : QDialog(parent), m_entry(entry), m_onSave(std::move(onSave))
{
    setObjectName(u"EditEntrySheet"_s);
    setWindowTitle(u"Edit Term"_s);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(360);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    auto *title = new QLabel(u"Edit Term"_s, this);
    title->setFont(PageStyle::headlineFont(title->font()));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    m_term = new QLineEdit(entry.term, this);
    m_term->setObjectName(u"term"_s);
    m_term->setAccessibleName(u"Term"_s);
    m_term->setPlaceholderText(u"Term"_s);
    layout->addWidget(m_term);
    m_pronunciation = new QLineEdit(entry.pronunciation, this);
    m_pronunciation->setObjectName(u"pronunciation"_s);
    m_pronunciation->setAccessibleName(u"Pronunciation hint"_s);
    m_pronunciation->setPlaceholderText(u"Pronunciation hint (optional)"_s);
    layout->addWidget(m_pronunciation);
    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(u"Cancel"_s, this);
    cancel->setObjectName(u"cancel"_s);
    cancel->setAccessibleName(u"Cancel"_s);
    cancel->setAutoDefault(false);
    m_save = new QPushButton(u"Save"_s, this);
    m_save->setObjectName(u"save"_s);
    m_save->setAccessibleName(u"Save"_s);
    m_save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addStretch();
    buttons->addWidget(m_save);
    layout->addLayout(buttons);

    const auto updateSave = [this] { m_save->setEnabled(!DictionaryPageView::trimmed(m_entry.term).isEmpty()); };
    connect(m_term, &QLineEdit::textChanged, this, [this, updateSave](const QString &text) {
        m_entry.term = text;
        updateSave();
    });
    connect(m_pronunciation, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_entry.pronunciation = text; });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &EditEntrySheet::save);
    updateSave();
}

void EditEntrySheet::save()
{
    if (DictionaryPageView::trimmed(m_entry.term).isEmpty())
        return;
    m_onSave(m_entry);
    accept();
}
