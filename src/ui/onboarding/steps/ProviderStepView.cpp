#include "ui/onboarding/steps/ProviderStepView.h"

#include "foundation/SettingsKeys.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ProviderStepView::ProviderStepView(QWidget *parent)
    : StepView(u"cpu"_s, u"Choose Your LLM Provider"_s,
               u"Select which AI service to use for text polishing. You can change this later in Settings."_s, parent),
      m_selectedProvider(ProviderTypes::current())
{
    auto *pickerRow = new QWidget(this);
    pickerRow->setObjectName(u"selectedProvider"_s);
    auto *row = new QHBoxLayout(pickerRow);
    row->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(u"Provider:"_s, pickerRow);
    row->addWidget(label, 0, Qt::AlignTop);
    auto *options = new QVBoxLayout;
    m_picker = new QButtonGroup(pickerRow);
    for (const ProviderType type : ProviderTypes::allCases) {
        auto *option = new QRadioButton(ProviderTypes::displayName(type), pickerRow);
        option->setObjectName(u"provider-"_s + ProviderTypes::rawValue(type));
        option->setAccessibleName(ProviderTypes::displayName(type));
        option->setAccessibleDescription(u"Provider"_s);
        option->setChecked(type == m_selectedProvider);
        m_picker->addButton(option, int(type));
        options->addWidget(option);
    }
    row->addLayout(options);
    addItem(pickerRow);

    connect(m_picker, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            setSelectedProvider(ProviderType(id));
    });
}

void ProviderStepView::setSelectedProvider(ProviderType provider)
{
    m_selectedProvider = provider;
    store();
}

void ProviderStepView::store() const
{
    Settings::set(SettingsKeys::llmProvider, ProviderTypes::rawValue(m_selectedProvider));
    Settings::set(SettingsKeys::llmModel, ProviderTypes::defaultModel(m_selectedProvider));
}

void ProviderStepView::showEvent(QShowEvent *event)
{
    StepView::showEvent(event);
    // Every appearance stores the choice anew, so the model goes back to the service's default.
    store();
    // After the show has finished: the wizard replaces this step when it hears of it.
    QTimer::singleShot(0, this, &ProviderStepView::completed);
}
