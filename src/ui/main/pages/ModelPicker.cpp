#include "ui/main/pages/ModelPicker.h"

#include "foundation/SettingsKeys.h"
#include "models/ProviderType.h"
#include "speech/SpeechModels.h"
#include "ui/common/PageStyle.h"
#include "ui/main/pages/FormSection.h"

#include <QComboBox>
#include <QDate>
#include <QSignalBlocker>

using namespace Qt::StringLiterals;

namespace {

QString shutdownMark(const QString &date)
{
    if (date.isEmpty())
        return u" (shutdown announced)"_s;
    const QDate day = QDate::fromString(date, Qt::ISODate);
    if (day.isValid() && day <= QDate::currentDate())
        return u" (shut down "_s + date + u")"_s;
    return u" (shuts down "_s + date + u")"_s;
}

} // namespace

namespace ModelPicker {

QList<OfferedModel> unmarked(const QStringList &names)
{
    QList<OfferedModel> models;
    for (const QString &name : names)
        models.append({name, std::nullopt});
    return models;
}

QList<Entry> entries(const QList<OfferedModel> &models, const QString &chosen,
                     const std::optional<ListingService> &service, bool keepUnlisted)
{
    QList<Entry> entries;
    bool listed = false;
    for (const OfferedModel &model : models) {
        entries.append({model.id + (model.shutdownDate ? shutdownMark(*model.shutdownDate) : QString()), model.id});
        listed = listed || model.id == chosen;
    }
    if (!listed && !chosen.isEmpty()) {
        if (service && service->shipped.contains(chosen))
            entries.prepend({chosen + u" (no longer offered by "_s + service->name + u")"_s, chosen});
        else if (service)
            entries.prepend({chosen + u" (not in "_s + service->name + u"'s list)"_s, chosen});
        else if (keepUnlisted)
            entries.prepend({chosen, chosen});
    }
    return entries;
}

void fill(QComboBox *picker, const QList<Entry> &entries, const QString &chosen)
{
    const QSignalBlocker blocker(picker);
    bool same = picker->count() == entries.size();
    for (int i = 0; same && i < picker->count(); ++i)
        same = picker->itemText(i) == entries.at(i).text && picker->itemData(i).toString() == entries.at(i).id;
    if (!same) {
        picker->clear();
        for (const Entry &entry : entries)
            picker->addItem(entry.text, entry.id);
    }
    picker->setCurrentIndex(picker->findData(chosen));
}

QComboBox *addStoring(FormSection *section, const QString &label, const QString &objectName,
                      const SettingKey<QString> &settingKey)
{
    QComboBox *picker = PageStyle::picker(objectName, label);
    // Wide enough for a shutdown mark, which names a date.
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    section->addRow(label, picker);
    QObject::connect(picker, &QComboBox::currentIndexChanged, picker, [picker, settingKey](int index) {
        if (index >= 0)
            Settings::set(settingKey, picker->itemData(index).toString());
    });
    return picker;
}

void fillSpeech(QComboBox *picker, ModelPurpose purpose, const std::optional<QList<OfferedModel>> &openAIModels,
                const QStringList &fallback, const QString &chosen)
{
    if (!openAIModels) {
        fill(picker, entries(unmarked(fallback), chosen, std::nullopt, true), chosen);
        return;
    }
    const QList<OfferedModel> models = ModelListFetcher::suitedTo(purpose, ProviderType::openai, *openAIModels);
    QStringList shipped;
    for (const SpeechModels::Row &row : SpeechModels::table)
        shipped.append(row.model.toString());
    const ListingService openAI{ProviderTypes::displayName(ProviderType::openai), shipped};
    fill(picker, entries(models, chosen, openAI, true), chosen);
}

} // namespace ModelPicker
