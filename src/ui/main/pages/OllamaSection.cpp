#include "ui/main/pages/OllamaSection.h"

#include "foundation/FileLogger.h"
#include "foundation/SettingsKeys.h"
#include "models/ProviderType.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

using namespace Qt::StringLiterals;

OllamaSection::OllamaSection(QWidget *parent) : FormSection(u"Ollama Endpoint"_s, parent)
{
    setFooter(u"Make sure Ollama is running locally."_s);
    const QString defaultEndpoint = ProviderTypes::defaultBaseUrl(ProviderType::ollama);
    m_endpointField = new QLineEdit(Settings::get(SettingsKeys::ollamaEndpoint));
    m_endpointField->setObjectName(u"ollamaEndpoint"_s);
    m_endpointField->setAccessibleName(u"Ollama endpoint"_s);
    m_endpointField->setPlaceholderText(defaultEndpoint);
    addRow(m_endpointField);
    m_fetchButton = new QPushButton(u"Fetch Models"_s);
    m_fetchButton->setObjectName(u"fetchOllamaModels"_s);
    m_fetchButton->setAccessibleName(u"Fetch Models"_s);
    m_fetchButton->setAutoDefault(false);
    addRow({m_fetchButton, nullptr});

    connect(m_endpointField, &QLineEdit::textEdited, this,
            [](const QString &text) { Settings::set(SettingsKeys::ollamaEndpoint, text); });
    connect(m_fetchButton, &QPushButton::clicked, this, &OllamaSection::fetch);
}

void OllamaSection::fetch()
{
    setFetching(true);
    list(m_endpointField->text());
}

QCoro::Task<void> OllamaSection::list(QString endpoint)
{
    const QPointer<OllamaSection> self(this);
    const ModelListFetcher::OllamaListing listing =
        co_await ModelListFetcher::listOllamaModels(std::move(endpoint), m_timeout);
    if (!self)
        co_return;
    setFetching(false);
    if (!listing.failure.isEmpty())
        Log::error(u"[Settings] Failed to fetch Ollama models: "_s + listing.failure);
    else if (listing.asked)
        Q_EMIT listed(listing.models);
    Q_EMIT fetchFinished();
}

void OllamaSection::setFetching(bool fetching)
{
    m_fetching = fetching;
    m_fetchButton->setEnabled(!fetching);
}
