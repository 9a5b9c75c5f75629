#pragma once

#include "ui/main/pages/FormSection.h"
#include "ui/main/pages/ModelPicker.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

/// The Provider page's "Speech Recognition" section: text polishing and its model (a picker, or
/// a name field where no list is had), screen awareness, the streaming preview and style
/// learning. Each switch is stored when toggled. Main thread.
class PolishingSection : public FormSection
{
    Q_OBJECT
public:
    explicit PolishingSection(const QString &model, QWidget *parent = nullptr);

    bool llmEnabled() const { return m_llmEnabled; }
    bool streamingPreviewEnabled() const { return m_streamingPreviewEnabled; }
    /// Offers `entries` with `chosen` picked and in the name field, without signalling.
    void showModels(const QList<ModelPicker::Entry> &entries, const QString &chosen);
    /// The name field instead of the picker (no list to pick from).
    void setNameField(bool nameField);

Q_SIGNALS:
    /// A model was picked or typed.
    void modelChosen(const QString &model);
    /// Polishing or the streaming preview was switched (the page shows other things).
    void switched();

private:
    void refresh();

    bool m_llmEnabled;
    bool m_streamingPreviewEnabled;
    bool m_nameField = false;
    QCheckBox *m_llmEnabledSwitch;
    QWidget *m_modelPickerRow;
    QComboBox *m_modelPicker;
    QLineEdit *m_modelField;
    QCheckBox *m_screenAwarenessSwitch;
    QCheckBox *m_streamingPreviewSwitch;
    QCheckBox *m_styleLearningSwitch;
};
