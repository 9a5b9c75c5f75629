#pragma once

#include "foundation/StoredList.h"
#include "models/DictionaryEntry.h"

#include <QList>
#include <QObject>
#include <optional>

/// The personal dictionary, stored under "personalDictionary" after every change, and the two
/// texts made from it for speech recognition and for the chat service. Main thread.
class DictionaryManager : public QObject
{
    Q_OBJECT
public:
    /// The process-wide instance, created (and loaded) on first use.
    static DictionaryManager &shared();

    /// Loads the stored list. Tests make their own.
    explicit DictionaryManager(QObject *parent = nullptr);

    QList<DictionaryEntry> entries() const { return m_entries; }
    /// Replaces the list in memory only; the next operation stores it.
    void setEntries(const QList<DictionaryEntry> &entries);

    /// Appends without any check for repeated terms.
    void addEntry(const DictionaryEntry &entry);
    /// Replaces the first entry with that id; nothing happens when none has it.
    void updateEntry(const DictionaryEntry &entry);
    /// Removes every entry with that id and stores the list, even when none had it.
    void deleteEntry(const QUuid &id);
    /// Removes the entries at these positions (counted before any removal).
    void deleteEntries(const QList<qsizetype> &offsets);

    /// "term, term (pronunciation), ..." or nothing for an empty dictionary.
    std::optional<QString> whisperPromptHint() const;
    /// The correction rules block, or nothing for an empty dictionary.
    std::optional<QString> llmCorrectionRules() const;

Q_SIGNALS:
    void entriesChanged();

private:
    void loadEntries();
    void saveEntries();

    QList<DictionaryEntry> m_entries;
    StoredList m_store;
};
