#pragma once

#include "models/ProviderType.h"
#include "ui/onboarding/steps/StepView.h"

#include <QUrl>

class QLineEdit;
class QPushButton;
class SaveKeyButton;

/// The wizard's request for the OpenAI key (cloud speech-to-text, and the chat key too while
/// the chat service is OpenAI). Starts empty; a stored key is not shown. Reports completion
/// each time a non-empty key is saved. Main thread.
class APIKeyStepView : public StepView
{
    Q_OBJECT
public:
    /// Where "Get API Key" leads.
    static inline const QUrl apiKeysPage = QUrl(QStringLiteral("https://platform.openai.com/api-keys"));

    explicit APIKeyStepView(QWidget *parent = nullptr);

    /// Stores the field's text, trimmed, under the OpenAI key (and the chat key while the chat
    /// service is OpenAI); a blank text stores nothing.
    void saveKey();
    bool isSaved() const { return m_saved; }

    /// The stored chat service, read afresh at every use.
    static ProviderType currentProvider();
    static QString explanationFor(ProviderType provider);

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool m_saved = false;
    QLineEdit *m_field;
    SaveKeyButton *m_save;
    QPushButton *m_getKey;
};
