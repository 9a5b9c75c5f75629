#pragma once

#include "models/ProviderType.h"
#include "ui/onboarding/steps/StepView.h"

#include <QUrl>

class QLineEdit;
class QPushButton;
class SaveKeyButton;

/// The wizard's request for the OpenAI key (cloud speech-to-text, and the chat key too while
/// the chat service is OpenAI). Starts empty, or, when the keys it saves are stored already
/// (reached by Back), shows them as saved and reports completion once it is first shown.
/// Reports completion each time a non-empty key is saved (Save, or Return in the field); a key
/// kept only for the session says so and waits for Next. "Set up later" goes on without a key
/// and keeps the wizard from coming back for it. Main thread.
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
    bool holdsWhenCompleted() const override;

    /// The stored chat service, read afresh at every use.
    static ProviderType currentProvider();
    static QString explanationFor(ProviderType provider);
    /// What this step saves is in the key store already.
    static bool keysStored();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setUpLater();

    bool m_saved = false;
    bool m_leftForLater = false;
    QLineEdit *m_field;
    SaveKeyButton *m_save;
    QPushButton *m_getKey;
    QPushButton *m_later;
};
