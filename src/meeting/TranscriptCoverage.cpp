#include "meeting/TranscriptCoverage.h"

#include <algorithm>

TranscriptCoverage::TranscriptCoverage(const QList<TranscriptSegment> &transcript)
{
    QList<std::pair<double, double>> spans;
    for (const TranscriptSegment &segment : transcript) {
        if (!segment.gap && segment.endTime > segment.startTime)
            spans.append({segment.startTime, segment.endTime});
    }
    std::sort(spans.begin(), spans.end());
    // Overlapping utterances hold their shared time once.
    for (const auto &[start, end] : std::as_const(spans)) {
        if (!m_spans.isEmpty() && start <= m_spans.last().second)
            m_spans.last().second = std::max(m_spans.last().second, end);
        else
            m_spans.append({start, end});
    }
}

bool TranscriptCoverage::holds(const TranscriptSegment &part) const
{
    double covered = 0;
    for (const auto &[start, end] : m_spans)
        covered += std::max(0.0, std::min(end, part.endTime) - std::max(start, part.startTime));
    return covered > (part.endTime - part.startTime) / 2;
}

QList<TranscriptSegment> TranscriptCoverage::missing(const QList<TranscriptSegment> &parts) const
{
    QList<TranscriptSegment> lacking;
    std::copy_if(parts.cbegin(), parts.cend(), std::back_inserter(lacking),
                 [this](const TranscriptSegment &part) { return !holds(part); });
    return lacking;
}
