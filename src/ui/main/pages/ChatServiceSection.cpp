#include "ui/main/pages/ChatServiceSection.h"

#include "ui/common/PageStyle.h"

#include <QComboBox>

using namespace Qt::StringLiterals;

ChatServiceSection::ChatServiceSection(ProviderType provider, QWidget *parent) : FormSection(u"LLM Provider"_s, parent)
{
    m_picker = PageStyle::picker(u"selectedProvider"_s, u"LLM Provider"_s);
    for (const ProviderType type : ProviderTypes::allCases)
        m_picker->addItem(ProviderTypes::displayName(type), ProviderTypes::rawValue(type));
    m_picker->setCurrentIndex(m_picker->findData(ProviderTypes::rawValue(provider)));
    addRow(u"Provider"_s, m_picker);
    connect(m_picker, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (const auto picked = ProviderTypes::fromRawValue(m_picker->itemData(index).toString()))
            Q_EMIT providerPicked(*picked);
    });
}
