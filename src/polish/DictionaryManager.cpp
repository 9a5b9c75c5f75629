#include "polish/DictionaryManager.h"

#include "foundation/FileLogger.h"
#include "foundation/SettingsKeys.h"

#include <QSet>
#include <QStringList>

using namespace Qt::StringLiterals;

DictionaryManager &DictionaryManager::shared()
{
    static DictionaryManager *instance = new DictionaryManager;
    return *instance;
}

DictionaryManager::DictionaryManager(QObject *parent)
    : QObject(parent), m_store(SettingsKeys::personalDictionary, u"DictionaryManager"_s)
{
    loadEntries();
}

void DictionaryManager::loadEntries()
{
    const StoredList::Loaded loaded = m_store.load();
    if (!loaded.present)
        return;
    if (!loaded.array) {
        Log::error(u"[DictionaryManager] Failed to load entries: "_s + loaded.error);
        return;
    }
    QList<DictionaryEntry> entries;
    for (qsizetype i = 0; i < loaded.array->size(); ++i) {
        const std::optional<DictionaryEntry> entry = DictionaryEntry::fromJson(loaded.array->at(i));
        if (!entry) {
            m_store.markUnreadable();
            Log::error(u"[DictionaryManager] Failed to load entries: element %1 is not a complete entry"_s.arg(i));
            return;
        }
        entries.append(*entry);
    }
    m_entries = entries;
    Log::debug(u"[DictionaryManager] Loaded "_s + QString::number(m_entries.size()) + u" entries"_s);
}

void DictionaryManager::saveEntries()
{
    QJsonArray array;
    for (const DictionaryEntry &entry : std::as_const(m_entries))
        array.append(entry.toJson());
    m_store.save(array);
    Log::debug(u"[DictionaryManager] Saved "_s + QString::number(m_entries.size()) + u" entries"_s);
}

void DictionaryManager::setEntries(const QList<DictionaryEntry> &entries)
{
    m_entries = entries;
    Q_EMIT entriesChanged();
}

void DictionaryManager::addEntry(const DictionaryEntry &entry)
{
    m_entries.append(entry);
    Q_EMIT entriesChanged();
    saveEntries();
}

void DictionaryManager::updateEntry(const DictionaryEntry &entry)
{
    for (DictionaryEntry &existing : m_entries) {
        if (existing.id == entry.id) {
            existing = entry;
            Q_EMIT entriesChanged();
            saveEntries();
            return;
        }
    }
}

void DictionaryManager::deleteEntry(const QUuid &id)
{
    if (m_entries.removeIf([&](const DictionaryEntry &entry) { return entry.id == id; }) > 0)
        Q_EMIT entriesChanged();
    saveEntries();
}

void DictionaryManager::deleteEntries(const QList<qsizetype> &offsets)
{
    const QSet<qsizetype> doomed(offsets.cbegin(), offsets.cend());
    QList<DictionaryEntry> kept;
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        if (!doomed.contains(i))
            kept.append(m_entries.at(i));
    const bool changed = kept.size() != m_entries.size();
    m_entries = kept;
    if (changed)
        Q_EMIT entriesChanged();
    saveEntries();
}

std::optional<QString> DictionaryManager::whisperPromptHint() const
{
    if (m_entries.isEmpty())
        return std::nullopt;
    QStringList items;
    for (const DictionaryEntry &entry : m_entries)
        items << (entry.pronunciation.isEmpty() ? entry.term : entry.term + u" ("_s + entry.pronunciation + u")"_s);
    return items.join(u", "_s);
}

std::optional<QString> DictionaryManager::llmCorrectionRules() const
{
    if (m_entries.isEmpty())
        return std::nullopt;
    QStringList lines;
    for (const DictionaryEntry &entry : m_entries)
        lines << (entry.pronunciation.isEmpty()
                      ? u"- "_s + entry.term
                      : u"- "_s + entry.term + u" (pronounced: "_s + entry.pronunciation + u")"_s);
    return u"## Personal Dictionary — Proper Noun Correction\nThe following terms are domain-specific vocabulary, proper nouns, or technical terms that the user uses frequently. If the transcription contains phonetically similar but incorrect words, correct them to match these terms:\n"_s +
           lines.join(u'\n');
}
