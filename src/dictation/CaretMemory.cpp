#include "dictation/CaretMemory.h"

#include "dictation/InsertionSpacing.h"
#include "foundation/Graphemes.h"

void CaretMemory::remember(const std::optional<RunningApplication> &target, const QString &textBefore)
{
    if (!target || target->window == 0) {
        forget();
        return;
    }
    m_known = Known{target->processIdentifier, target->window,
                    Graphemes::right(textBefore, InsertionSpacing::contextCharacters)};
}

void CaretMemory::forget()
{
    m_known.reset();
}

std::optional<QString> CaretMemory::textBefore(const std::optional<RunningApplication> &target) const
{
    if (!m_known || !target || target->window != m_known->window ||
        target->processIdentifier != m_known->processIdentifier)
        return std::nullopt;
    return m_known->text;
}
