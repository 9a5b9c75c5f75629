#pragma once

#include "models/ProviderType.h"
#include "ui/onboarding/steps/StepView.h"

class QButtonGroup;

/// The wizard's choice of the chat service that polishes dictated text. Each time it comes on
/// screen it stores the chosen service (the stored one, else OpenAI) with that service's
/// default model and reports completion, so the wizard passes it at once. Main thread.
class ProviderStepView : public StepView
{
    Q_OBJECT
public:
    explicit ProviderStepView(QWidget *parent = nullptr);

    ProviderType selectedProvider() const { return m_selectedProvider; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setSelectedProvider(ProviderType provider);
    void store() const;

    ProviderType m_selectedProvider;
    QButtonGroup *m_picker;
};
