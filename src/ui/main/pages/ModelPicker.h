#pragma once

#include "foundation/SettingsKeys.h"
#include "models/OfferedModel.h"
#include "polish/ModelListFetcher.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class FormSection;
class QComboBox;

/// The Provider page's model pickers: each entry shows a model's name with its shutdown mark and
/// holds the bare name as its data. Main thread.
namespace ModelPicker {

/// One entry: the text shown and the model's name.
struct Entry
{
    QString text;
    QString id;
};

/// The service whose own list the entries show.
struct ListingService
{
    QString name;
    /// The names the app itself has offered for it: one of them that the list lacks was retired.
    QStringList shipped;
};

/// Models without shutdown dates.
QList<OfferedModel> unmarked(const QStringList &names);
/// `models` with their shutdown marks. `chosen` when the list lacks it: with `service` (the list
/// is the service's own) first, marked as no longer offered when the app once offered it, else
/// (a name the person typed, a proxy's own) as not in the service's list; without `service`
/// first and unmarked when `keepUnlisted`, or left out (the picker then shows no entry).
QList<Entry> entries(const QList<OfferedModel> &models, const QString &chosen,
                     const std::optional<ListingService> &service, bool keepUnlisted);
/// Shows `entries` with `chosen` selected, without signalling; rebuilt only when they changed.
void fill(QComboBox *picker, const QList<Entry> &entries, const QString &chosen);
/// A picker in a row of `section` under `label` that stores the picked name in `settingKey`.
QComboBox *addStoring(FormSection *section, const QString &label, const QString &objectName,
                      const SettingKey<QString> &settingKey);

/// A speech model picker: OpenAI's models of `purpose` once its list arrived (`openAIModels`),
/// else the built-in `fallback`; a chosen model either lacks is kept first.
void fillSpeech(QComboBox *picker, ModelPurpose purpose, const std::optional<QList<OfferedModel>> &openAIModels,
                const QStringList &fallback, const QString &chosen);

} // namespace ModelPicker
