#pragma once

#include "models/ProviderType.h"
#include "ui/main/pages/FormSection.h"

class QComboBox;

/// The Provider page's "LLM Provider" section: which chat service polishes, one entry per
/// ProviderType row. Storing the choice is the page's (it resets the model too). Main thread.
class ChatServiceSection : public FormSection
{
    Q_OBJECT
public:
    explicit ChatServiceSection(ProviderType provider, QWidget *parent = nullptr);

Q_SIGNALS:
    void providerPicked(ProviderType provider);

private:
    QComboBox *m_picker;
};
