#include "polish/StyleLearner.h"

#include "foundation/FileLogger.h"
#include "foundation/Graphemes.h"
#include "foundation/SettingsKeys.h"
#include "models/Conventions.h"

#include <QJsonObject>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

std::optional<StyleLearner::Sample> sampleFromJson(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    if (!value.isObject() || !object.value(u"rawText"_s).isString() || !object.value(u"polishedText"_s).isString() ||
        !object.value(u"timestamp"_s).isDouble())
        return std::nullopt;
    return StyleLearner::Sample{object.value(u"rawText"_s).toString(), object.value(u"polishedText"_s).toString(),
                                Conventions::fromReferenceSeconds(object.value(u"timestamp"_s).toDouble())};
}

} // namespace

StyleLearner &StyleLearner::shared()
{
    static StyleLearner *instance = new StyleLearner;
    return *instance;
}

StyleLearner::StyleLearner(QObject *parent)
    : QObject(parent), m_store(SettingsKeys::styleLearnerSamples, u"StyleLearner"_s)
{
    loadSamples();
}

bool StyleLearner::isEnabled()
{
    return Settings::get(SettingsKeys::styleLearningEnabled);
}

void StyleLearner::setEnabled(bool enabled)
{
    Settings::set(SettingsKeys::styleLearningEnabled, enabled);
}

void StyleLearner::loadSamples()
{
    const StoredList::Loaded loaded = m_store.load();
    if (!loaded.present)
        return;
    if (!loaded.array) {
        Log::error(u"[StyleLearner] Failed to load samples: "_s + loaded.error);
        return;
    }
    QList<Sample> samples;
    for (qsizetype i = 0; i < loaded.array->size(); ++i) {
        const std::optional<Sample> sample = sampleFromJson(loaded.array->at(i));
        if (!sample) {
            m_store.markUnreadable();
            Log::error(u"[StyleLearner] Failed to load samples: element %1 is not a complete sample"_s.arg(i));
            return;
        }
        samples.append(*sample);
    }
    // Kept whole even beyond the limit; the next recorded sample cuts it.
    m_samples = samples;
    Log::debug(u"[StyleLearner] Loaded "_s + QString::number(m_samples.size()) + u" samples"_s);
}

void StyleLearner::saveSamples()
{
    QJsonArray array;
    for (const Sample &sample : std::as_const(m_samples))
        array.append(QJsonObject{{u"rawText"_s, sample.rawText},
                                 {u"polishedText"_s, sample.polishedText},
                                 {u"timestamp"_s, Conventions::toReferenceSeconds(sample.timestamp)}});
    m_store.save(array);
}

void StyleLearner::recordSample(const QString &raw, const QString &polished)
{
    const QString rawText = raw.trimmed();
    const QString polishedText = polished.trimmed();
    if (rawText == polishedText || Graphemes::count(rawText) < 10 || Graphemes::count(polishedText) < 5)
        return;
    m_samples.append(Sample{rawText, polishedText, QDateTime::currentDateTime()});
    if (m_samples.size() > maxSamples)
        m_samples.remove(0, m_samples.size() - maxSamples);
    Q_EMIT samplesChanged();
    saveSamples();
    Log::debug(u"[StyleLearner] Recorded sample ("_s + QString::number(m_samples.size()) + u"/"_s +
               QString::number(maxSamples) + u")"_s);
}

std::optional<QString> StyleLearner::styleExamplesPrompt() const
{
    if (m_samples.isEmpty())
        return std::nullopt;
    const QList<Sample> recent = m_samples.mid(std::max<qsizetype>(0, m_samples.size() - promptSampleCount));
    QStringList examples;
    for (qsizetype k = 0; k < recent.size(); ++k)
        examples << u"Example "_s + QString::number(k + 1) + u":\nInput: "_s + recent.at(k).rawText + u"\nOutput: "_s +
                        recent.at(k).polishedText;
    return u"## Writing Style Reference\nThe following are examples of how the user's previous transcriptions were polished. Match this polishing style — use similar tone, formality level, and word choices:\n\n"_s +
           examples.join(u"\n\n"_s);
}
