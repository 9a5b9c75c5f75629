#include "ui/main/pages/KeyRow.h"

#include "services/KeychainService.h"
#include "ui/common/PageStyle.h"
#include "ui/common/SaveKeyButton.h"
#include "ui/main/pages/FormSection.h"

#include <QLabel>
#include <QLineEdit>

using namespace Qt::StringLiterals;

KeyRow::KeyRow(QString account, const QString &fieldName, const QString &buttonName, QObject *parent)
    : QObject(parent), m_account(std::move(account)), m_field(PageStyle::keyField(fieldName, QString())),
      m_button(new SaveKeyButton(QString()))
{
    m_button->setObjectName(buttonName);
    connect(m_button, &QPushButton::clicked, this, &KeyRow::save);
    connect(m_field, &QLineEdit::returnPressed, m_button, &QPushButton::click);
}

KeyRow *KeyRow::forService(const QString &account, const QString &service, const QString &placeholder, QObject *parent)
{
    QString name = service;
    name.removeIf([](QChar c) { return !c.isLetterOrNumber(); });
    QString fieldName = name + u"Key"_s;
    if (!fieldName.isEmpty())
        fieldName[0] = fieldName[0].toLower();
    auto *row = new KeyRow(account, fieldName, u"save"_s + name + u"Key"_s, parent);
    row->setService(service, placeholder);
    return row;
}

void KeyRow::setService(const QString &service, const QString &placeholder)
{
    m_heading = service + u" API Key"_s;
    m_field->setAccessibleName(m_heading);
    m_field->setPlaceholderText(placeholder.isEmpty() ? m_heading : placeholder);
    m_button->setAccessibleName(u"Save "_s + m_heading);
}

QWidget *KeyRow::addTo(FormSection *section)
{
    QWidget *row = section->addRow({m_field, m_button});
    section->addRow(m_button->note());
    return row;
}

void KeyRow::showStored()
{
    if (const std::optional<QString> key = KeychainService::load(m_account)) {
        m_field->setText(*key);
        // A key the app only remembers is gone after a restart: the page says so whenever it shows one.
        m_button->tellWhereKept();
    }
}

void KeyRow::save()
{
    const QString trimmed = m_field->text().trimmed();
    if (trimmed.isEmpty())
        return;
    KeychainService::save(m_account, trimmed);
    m_button->showSaved();
    Q_EMIT saved(trimmed);
}
