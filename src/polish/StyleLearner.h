#pragma once

#include "foundation/StoredList.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

/// Pairs of raw and polished dictations, kept as worked examples for later polishing.
/// Stored under "styleLearnerSamples"; the switch is "styleLearningEnabled". Main thread.
class StyleLearner : public QObject
{
    Q_OBJECT
public:
    struct Sample
    {
        QString rawText;
        QString polishedText;
        QDateTime timestamp;

        bool operator==(const Sample &) const = default;
    };

    static constexpr qsizetype maxSamples = 20;
    static constexpr qsizetype promptSampleCount = 5;

    /// The process-wide instance, created (and loaded) on first use.
    static StyleLearner &shared();

    /// Loads the stored samples. Tests make their own.
    explicit StyleLearner(QObject *parent = nullptr);

    /// The switch; touches only the setting, needs no instance.
    static bool isEnabled();
    static void setEnabled(bool enabled);

    /// Oldest first.
    QList<Sample> samples() const { return m_samples; }

    /// Keeps the trimmed pair unless the texts are equal, the raw text has fewer than 10
    /// characters or the polished text fewer than 5 (user-perceived characters). Keeps the newest 20.
    void recordSample(const QString &raw, const QString &polished);
    /// The examples block from the newest five samples, or nothing when there are none.
    std::optional<QString> styleExamplesPrompt() const;

Q_SIGNALS:
    void samplesChanged();

private:
    void loadSamples();
    void saveSamples();

    QList<Sample> m_samples;
    StoredList m_store;
};
