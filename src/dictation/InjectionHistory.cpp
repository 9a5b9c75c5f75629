#include "dictation/InjectionHistory.h"

void InjectionHistory::record(const QString &text, const std::optional<QString> &bundleID,
                              const std::optional<QString> &textBefore, const std::optional<QString> &textAfter)
{
    m_entries.append({text, QDateTime::currentDateTime(), bundleID, textBefore, textAfter});
    if (m_entries.size() > maxEntries)
        m_entries.removeFirst();
}

std::optional<InjectionHistory::Entry> InjectionHistory::popLast()
{
    if (m_entries.isEmpty())
        return std::nullopt;
    return m_entries.takeLast();
}
