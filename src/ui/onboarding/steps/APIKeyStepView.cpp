#include "ui/onboarding/steps/APIKeyStepView.h"

#include "services/KeychainService.h"
#include "ui/main/pages/PageStyle.h"
#include "ui/main/pages/SaveKeyButton.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

APIKeyStepView::APIKeyStepView(QWidget *parent)
    : StepView(u"lock.shield"_s, u"Enter Your OpenAI API Key"_s, explanationFor(currentProvider()), parent)
{
    auto *form = new QWidget(this);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_field = PageStyle::keyField(u"openAIKey"_s, u"OpenAI API key"_s, form);
    m_field->setPlaceholderText(u"sk-…"_s);
    m_field->setMinimumWidth(320);
    m_field->setMaximumWidth(320);
    column->addWidget(m_field, 0, Qt::AlignHCenter);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_save = new SaveKeyButton(u"Save OpenAI API key"_s, form);
    m_save->setObjectName(u"saveOpenAIKey"_s);
    m_save->setFixedWidth(80);
    m_save->setEnabled(false);
    m_getKey = new QPushButton(u"Get API Key"_s, form);
    m_getKey->setObjectName(u"getAPIKey"_s);
    m_getKey->setAccessibleName(u"Get API Key"_s);
    m_getKey->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(m_save);
    buttons->addWidget(m_getKey);
    buttons->addStretch();
    column->addLayout(buttons);
    addItem(form);

    connect(m_field, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_save->setEnabled(!text.trimmed().isEmpty()); });
    connect(m_save, &QPushButton::clicked, this, &APIKeyStepView::saveKey);
    connect(m_getKey, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(apiKeysPage); });
}

ProviderType APIKeyStepView::currentProvider()
{
    return ProviderTypes::current();
}

QString APIKeyStepView::explanationFor(ProviderType provider)
{
    if (provider == ProviderType::openai)
        return u"Used for both speech-to-text and text polishing."_s;
    return u"Required for speech-to-text (Whisper). You can set your "_s + ProviderTypes::displayName(provider) +
           u" key in Settings."_s;
}

void APIKeyStepView::saveKey()
{
    const QString key = m_field->text().trimmed();
    if (key.isEmpty())
        return;
    KeychainService::saveOpenAIKey(key);
    if (currentProvider() == ProviderType::openai)
        KeychainService::saveAPIKey(key);
    m_saved = true;
    m_save->showSavedForGood();
    Q_EMIT completed();
}

void APIKeyStepView::showEvent(QShowEvent *event)
{
    StepView::showEvent(event);
    setExplanation(explanationFor(currentProvider()));
}
