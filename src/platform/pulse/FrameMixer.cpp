#include "platform/pulse/FrameMixer.h"

#include <algorithm>

FrameMixer::FrameMixer(qsizetype minimumChunk, qsizetype maximumLag, Output output)
    : m_minimumChunk(std::max<qsizetype>(minimumChunk, 1)), m_maximumLag(maximumLag), m_output(std::move(output))
{
}

void FrameMixer::addInput(quint32 input)
{
    m_ends.emplace(input, m_base);
}

void FrameMixer::removeInput(quint32 input)
{
    if (m_ends.erase(input) != 0)
        flush();
}

void FrameMixer::push(quint32 input, const float *samples, qsizetype count)
{
    if (count <= 0)
        return;
    qint64 &end = m_ends.try_emplace(input, m_base).first->second;
    const qint64 from = std::max(end, m_base);
    end = from + count;
    const auto offset = size_t(from - m_base);
    if (m_pending.size() < offset + size_t(count))
        m_pending.resize(offset + size_t(count), 0.0f);
    float *into = m_pending.data() + offset;
    for (qsizetype i = 0; i < count; ++i)
        into[i] += samples[i];
    flush();
}

void FrameMixer::discardPending()
{
    m_base += qint64(m_pending.size());
    m_pending.clear();
    for (auto &[input, end] : m_ends)
        end = std::max(end, m_base);
}

void FrameMixer::flush()
{
    if (m_ends.empty())
        return;
    qint64 furthest = m_base;
    for (const auto &[input, end] : m_ends)
        furthest = std::max(furthest, end);
    qint64 ready = furthest;
    for (const auto &[input, end] : m_ends) {
        if (end >= furthest - m_maximumLag)
            ready = std::min(ready, end);
    }
    const qint64 count = ready - m_base;
    if (count < m_minimumChunk)
        return;
    m_output(m_pending.data(), qsizetype(count));
    m_pending.erase(m_pending.begin(), m_pending.begin() + count);
    m_base = ready;
}
