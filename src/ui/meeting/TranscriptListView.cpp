#include "ui/meeting/TranscriptListView.h"

#include "ui/common/FocusRing.h"
#include "ui/meeting/TranscriptListModel.h"
#include "ui/meeting/TranscriptRowDelegate.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>

#include <algorithm>

using namespace Qt::StringLiterals;

TranscriptListView::TranscriptListView(const QList<TranscriptSegment> &segments, bool showTranslation,
                                       const QString &currentStreamingText, QWidget *parent)
    : QListView(parent), m_model(new TranscriptListModel(showTranslation, this)),
      m_delegate(new TranscriptRowDelegate(this))
{
    setObjectName(u"transcriptList"_s);
    setAccessibleName(u"Transcript"_s);
    m_model->setSegments(segments);
    m_model->setStreamingText(currentStreamingText);
    setModel(m_model);
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    // Without a frame the style marks no focus, and the rows draw none of their own.
    FocusRing::attach(this);
    setSpacing(6);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    setWordWrap(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // One pass over the rows' kept heights: a layout in batches would move the view of a
    // user reading further up while it runs. Only rows in view are drawn.
    setLayoutMode(QListView::SinglePass);

    auto *copy = new QAction(u"Copy"_s, this);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, &TranscriptListView::copySelection);
    addAction(copy);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &TranscriptListView::scrollBarMoved);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (m_stickToEnd && !m_userScrolledUp) {
            m_scrolling = true;
            verticalScrollBar()->setValue(maximum);
            m_scrolling = false;
        }
    });
}

const QList<TranscriptSegment> &TranscriptListView::segments() const
{
    return m_model->segments();
}

void TranscriptListView::setSegments(const QList<TranscriptSegment> &segments)
{
    const qsizetype before = m_model->segments().size();
    m_model->setSegments(segments);
    if (m_model->segments().size() != before)
        followNewest();
}

void TranscriptListView::appendSegment(const TranscriptSegment &segment)
{
    m_model->appendSegment(segment);
    followNewest();
}

QString TranscriptListView::currentStreamingText() const
{
    return m_model->streamingText();
}

void TranscriptListView::setCurrentStreamingText(const QString &text)
{
    const bool hadLine = m_model->hasLiveLine();
    m_model->setStreamingText(text);
    if (hadLine && m_model->hasLiveLine())
        m_delegate->liveLineChanged(m_model->index(m_model->rowCount() - 1));
    // Emptied live text scrolls nothing.
    if (!text.isEmpty())
        followNewest();
}

void TranscriptListView::followNewest()
{
    // The newest content, the live line or else the last segment, is always the last row.
    if (m_userScrolledUp || m_model->rowCount() == 0)
        return;
    m_stickToEnd = true;
    m_scrolling = true;
    scrollToBottom();
    m_scrolling = false;
}

void TranscriptListView::scrollBarMoved(int value)
{
    if (m_scrolling)
        return;
    m_userScrolledUp = value < verticalScrollBar()->maximum();
    if (m_userScrolledUp)
        m_stickToEnd = false;
}

QString TranscriptListView::selectedText() const
{
    QList<int> rows;
    for (const QModelIndex &index : selectionModel()->selectedIndexes())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    QStringList lines;
    for (const int row : rows)
        lines.append(m_model->rowText(row));
    return lines.join(u'\n');
}

void TranscriptListView::copySelection() const
{
    const QString text = selectedText();
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}
