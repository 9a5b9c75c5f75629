#pragma once

#include "models/TranscriptSegment.h"

#include <QList>
#include <QListView>

class TranscriptListModel;
class TranscriptRowDelegate;

/// A meeting's transcript as it grows: a row per segment with its start time, its speaker in
/// a colour of its own and its text, and below them the live line while a live service is
/// still hearing an utterance. A new segment or live text brings the newest content into
/// view, unless the user has scrolled up away from it. Rows are selectable; Copy takes the
/// selected rows as text. Only displays what it is given. Main thread.
class TranscriptListView : public QListView
{
    Q_OBJECT
public:
    explicit TranscriptListView(const QList<TranscriptSegment> &segments, bool showTranslation,
                                const QString &currentStreamingText = {}, QWidget *parent = nullptr);

    const QList<TranscriptSegment> &segments() const;
    /// Appends what `segments` adds to the end of the current list, else replaces the rows.
    void setSegments(const QList<TranscriptSegment> &segments);
    void appendSegment(const TranscriptSegment &segment);
    QString currentStreamingText() const;
    void setCurrentStreamingText(const QString &text);

    TranscriptListModel *transcriptModel() const { return m_model; }
    /// Whether the user has scrolled up away from the newest content.
    bool userScrolledUp() const { return m_userScrolledUp; }
    /// The selected rows as text, one line per row in transcript order.
    QString selectedText() const;

private:
    void followNewest();
    void scrollBarMoved(int value);
    void copySelection() const;

    TranscriptListModel *m_model;
    TranscriptRowDelegate *m_delegate;
    bool m_userScrolledUp = false;
    /// Set by a scroll of our own: the view stays at the end while rows settle their height.
    bool m_stickToEnd = false;
    bool m_scrolling = false;
};
