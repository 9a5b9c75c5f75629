#include "ui/main/pages/PolishingSection.h"

#include "foundation/SettingsKeys.h"
#include "polish/StyleLearner.h"
#include "speech/StreamingTranscriber.h"
#include "ui/common/PageStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

using namespace Qt::StringLiterals;

namespace {

const QString polishingFooter =
    u"Text polishing uses LLM to clean up filler words and rewrite into formal written language. Screen awareness "
    u"adapts output style to the current app. Streaming preview shows real-time text while recording (requires "
    u"OpenAI API key). Style learning adapts the polishing style to match your writing patterns over time."_s;

QCheckBox *makeSwitch(const QString &text, const QString &name, bool checked, QWidget *parent)
{
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(name);
    box->setAccessibleName(text);
    box->setChecked(checked);
    return box;
}

} // namespace

PolishingSection::PolishingSection(const QString &model, QWidget *parent)
    : FormSection(u"Speech Recognition"_s, parent), m_llmEnabled(Settings::get(SettingsKeys::llmEnabled)),
      m_streamingPreviewEnabled(StreamingTranscriber::isEnabled())
{
    setFooter(polishingFooter);
    m_llmEnabledSwitch = makeSwitch(u"Text polishing"_s, u"llmEnabled"_s, m_llmEnabled, this);
    addRow(m_llmEnabledSwitch);
    m_modelPicker = PageStyle::picker(u"llmModel"_s, u"Model"_s);
    m_modelPicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_modelPickerRow = addRow(u"Model"_s, m_modelPicker);
    m_modelField = new QLineEdit(model);
    m_modelField->setObjectName(u"llmModelField"_s);
    m_modelField->setAccessibleName(u"Model name"_s);
    m_modelField->setPlaceholderText(u"Model name"_s);
    addRow(m_modelField);
    m_screenAwarenessSwitch = makeSwitch(u"Screen awareness"_s, u"screenAwarenessEnabled"_s,
                                         Settings::get(SettingsKeys::screenAwarenessEnabled), this);
    addRow(m_screenAwarenessSwitch);
    m_streamingPreviewSwitch =
        makeSwitch(u"Streaming preview"_s, u"streamingPreviewEnabled"_s, m_streamingPreviewEnabled, this);
    addRow(m_streamingPreviewSwitch);
    m_styleLearningSwitch = makeSwitch(u"Style learning"_s, u"styleLearningEnabled"_s, StyleLearner::isEnabled(), this);
    addRow(m_styleLearningSwitch);
    refresh();

    // Connected only now: building the section stores nothing.
    connect(m_llmEnabledSwitch, &QCheckBox::toggled, this, [this](bool on) {
        m_llmEnabled = on;
        Settings::set(SettingsKeys::llmEnabled, on);
        refresh();
        Q_EMIT switched();
    });
    connect(m_modelPicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            Q_EMIT modelChosen(m_modelPicker->itemData(index).toString());
    });
    connect(m_modelField, &QLineEdit::textEdited, this, &PolishingSection::modelChosen);
    connect(m_screenAwarenessSwitch, &QCheckBox::toggled, this,
            [](bool on) { Settings::set(SettingsKeys::screenAwarenessEnabled, on); });
    connect(m_streamingPreviewSwitch, &QCheckBox::toggled, this, [this](bool on) {
        m_streamingPreviewEnabled = on;
        StreamingTranscriber::setIsEnabled(on);
        Q_EMIT switched();
    });
    connect(m_styleLearningSwitch, &QCheckBox::toggled, this, [](bool on) { StyleLearner::setEnabled(on); });
}

void PolishingSection::showModels(const QList<ModelPicker::Entry> &entries, const QString &chosen)
{
    ModelPicker::fill(m_modelPicker, entries, chosen);
    if (m_modelField->text() != chosen) {
        const QSignalBlocker fieldBlocker(m_modelField);
        m_modelField->setText(chosen);
    }
}

void PolishingSection::setNameField(bool nameField)
{
    m_nameField = nameField;
    refresh();
}

void PolishingSection::refresh()
{
    m_modelPickerRow->setVisible(m_llmEnabled && !m_nameField);
    m_modelField->setVisible(m_llmEnabled && m_nameField);
    m_screenAwarenessSwitch->setVisible(m_llmEnabled);
}
