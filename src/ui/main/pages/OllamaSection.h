#pragma once

#include "polish/ModelListFetcher.h"
#include "ui/main/pages/FormSection.h"

#include <QCoroTask>
#include <QStringList>
#include <chrono>

class QLineEdit;
class QPushButton;

/// The Provider page's "Ollama Endpoint" section: the server's address (stored in
/// "ollamaEndpoint" at every edit, as typed) and "Fetch Models", which asks that server for its
/// models. Main thread.
class OllamaSection : public FormSection
{
    Q_OBJECT
public:
    explicit OllamaSection(QWidget *parent = nullptr);

    /// Asks the endpoint field's server for its models.
    void fetch();
    bool isFetching() const { return m_fetching; }
    /// Tests shorten the time-out.
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

Q_SIGNALS:
    /// The server listed `models`.
    void listed(const QStringList &models);
    /// A fetch ended, whichever way (after listed() when it did).
    void fetchFinished();

private:
    QCoro::Task<void> list(QString endpoint);
    void setFetching(bool fetching);

    bool m_fetching = false;
    std::chrono::milliseconds m_timeout = ModelListFetcher::ollamaTimeout;
    QLineEdit *m_endpointField;
    QPushButton *m_fetchButton;
};
