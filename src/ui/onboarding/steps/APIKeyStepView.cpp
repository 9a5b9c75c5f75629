#include "ui/onboarding/steps/APIKeyStepView.h"

#include "foundation/FileLogger.h"
#include "services/KeychainService.h"
#include "services/OnboardingManager.h"
#include "ui/common/PageStyle.h"
#include "ui/common/SaveKeyButton.h"
#include "ui/onboarding/steps/StepParts.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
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
    m_field = PageStyle::keyField(u"openAIKey"_s, u"OpenAI API Key"_s, form);
    m_field->setPlaceholderText(u"sk-…"_s);
    m_field->setMinimumWidth(320);
    m_field->setMaximumWidth(320);
    column->addWidget(m_field, 0, Qt::AlignHCenter);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_save = new SaveKeyButton(u"Save OpenAI API Key"_s, form);
    m_save->setObjectName(u"saveOpenAIKey"_s);
    m_save->setFixedWidth(80);
    m_save->setEnabled(false);
    m_getKey = StepParts::button(u"getAPIKey"_s, u"Get API Key"_s, form);
    buttons->addStretch();
    buttons->addWidget(m_save);
    buttons->addWidget(m_getKey);
    buttons->addStretch();
    column->addLayout(buttons);
    QLabel *note = m_save->note();
    note->setParent(form);
    note->setAlignment(Qt::AlignCenter);
    StepParts::wrapAt(note, 320);
    note->hide();
    column->addWidget(note, 0, Qt::AlignHCenter);
    m_later = StepParts::button(u"setUpLater"_s, u"Set up later"_s, form);
    column->addWidget(m_later, 0, Qt::AlignHCenter);
    addItem(form);

    if (keysStored()) {
        // Back to a step whose key is saved: shown as saved, masked, and not asked for again.
        m_field->setText(*KeychainService::loadOpenAIKey());
        m_saved = true;
        m_save->setEnabled(true);
        m_save->showSavedForGood();
    }

    connect(m_field, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_save->setEnabled(!text.trimmed().isEmpty()); });
    connect(m_field, &QLineEdit::returnPressed, this, &APIKeyStepView::saveKey);
    connect(m_save, &QPushButton::clicked, this, &APIKeyStepView::saveKey);
    connect(m_getKey, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(apiKeysPage); });
    connect(m_later, &QPushButton::clicked, this, &APIKeyStepView::setUpLater);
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

bool APIKeyStepView::keysStored()
{
    return KeychainService::loadOpenAIKey() &&
           (currentProvider() != ProviderType::openai || KeychainService::loadAPIKey());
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

bool APIKeyStepView::holdsWhenCompleted() const
{
    // The session-only note must be read before the step goes.
    return m_save->isSessionOnly() && !m_leftForLater;
}

void APIKeyStepView::setUpLater()
{
    m_leftForLater = true;
    OnboardingManager::passStep(OnboardingStep::apiKey);
    Log::info(u"[Onboarding] The API key is left for later"_s);
    Q_EMIT completed();
}

void APIKeyStepView::showEvent(QShowEvent *event)
{
    StepView::showEvent(event);
    setExplanation(explanationFor(currentProvider()));
    if (m_saved && isFirstAppearance())
        reportDoneOnAppearing();
}
