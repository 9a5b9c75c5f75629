#include "platform/SyntheticKeyLedger.h"

namespace {
constexpr qint64 lifetimeMs = 2000;
}

SyntheticKeyLedger &SyntheticKeyLedger::shared()
{
    static SyntheticKeyLedger ledger;
    return ledger;
}

void SyntheticKeyLedger::noteSent(unsigned keycode, bool press)
{
    if (!m_clock.isValid())
        m_clock.start();
    expire();
    m_entries.push_back({keycode, press, m_clock.elapsed()});
}

bool SyntheticKeyLedger::consume(unsigned keycode, bool press)
{
    if (!m_clock.isValid())
        return false;
    expire();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->keycode == keycode && it->press == press) {
            m_entries.erase(it);
            return true;
        }
    }
    return false;
}

void SyntheticKeyLedger::expire()
{
    const qint64 now = m_clock.elapsed();
    while (!m_entries.empty() && now - m_entries.front().sentAtMs > lifetimeMs)
        m_entries.pop_front();
}
