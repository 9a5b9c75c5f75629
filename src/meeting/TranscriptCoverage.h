#pragma once

#include "models/TranscriptSegment.h"

#include <QList>
#include <utility>

/// The one rule for "the text already holds this": the times of some text (segments but the gap
/// entries, overlapping ones merged), against which another transcription of the same audio is
/// judged. The batch text of what a live service missed adds only what that service lacks (its
/// text of the meeting), and kept audio sent again only what the transcript lacks. Plain value.
class TranscriptCoverage
{
public:
    explicit TranscriptCoverage(const QList<TranscriptSegment> &transcript);

    /// Whether most of `part` (more than half of its time) lies within the text's times. A part
    /// that only touches an utterance (the times of either are rough) is its own.
    bool holds(const TranscriptSegment &part) const;
    /// `parts` but those held, in their order.
    QList<TranscriptSegment> missing(const QList<TranscriptSegment> &parts) const;

private:
    /// Sorted, apart from each other.
    QList<std::pair<double, double>> m_spans;
};
