#include "dictation/LateInsertions.h"

#include "dictation/SelectionLoans.h"
#include "foundation/FileLogger.h"

using namespace Qt::StringLiterals;

void LateInsertions::follow(quint64 paste, const InjectionHistory::Entry &entry)
{
    m_waiting.append({paste, entry});
    if (m_waiting.size() > InjectionHistory::maxEntries)
        m_waiting.removeFirst();
}

void LateInsertions::recordTaken(InjectionHistory &history)
{
    for (auto waiting = m_waiting.begin(); waiting != m_waiting.end();) {
        const std::optional<bool> taken = SelectionLoans::takenState(waiting->paste);
        if (taken == false) {
            ++waiting;
            continue;
        }
        if (taken == true) {
            Log::info(u"[AppStateManager] A text its target took late enters the undo history"_s);
            const InjectionHistory::Entry &entry = waiting->entry;
            history.record(entry.text, entry.targetAppBundleID, entry.textBefore, entry.textAfter);
        }
        waiting = m_waiting.erase(waiting);
    }
}
