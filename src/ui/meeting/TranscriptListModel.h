#pragma once

#include "models/TranscriptSegment.h"

#include <QAbstractListModel>
#include <QColor>
#include <QHash>
#include <QList>
#include <optional>

/// A meeting's transcript as list rows: one per segment in order, then, while the live text
/// is not empty, the live line. Segments added at the end become inserted rows; the rows
/// before them are left alone. Main thread.
class TranscriptListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        TimeTextRole = Qt::UserRole + 1, ///< the start time as "mm:ss"
        SpeakerRole,                     ///< the speaker label, invalid when the segment has none
        SpeakerColorRole,                ///< the speaker's colour, invalid when it has none
        TextRole,
        TranslationRole, ///< invalid unless translations are shown and the segment has one
        LiveLineRole,    ///< true for the live line
        IdRole,          ///< the segment's id, or "streaming-line"
    };

    explicit TranscriptListModel(bool showTranslation, QObject *parent = nullptr);

    const QList<TranscriptSegment> &segments() const { return m_segments; }
    /// Appends the new tail when `segments` continues the current list, else starts over.
    void setSegments(const QList<TranscriptSegment> &segments);
    void appendSegment(const TranscriptSegment &segment);
    QString streamingText() const { return m_streamingText; }
    void setStreamingText(const QString &text);
    bool hasLiveLine() const { return !m_streamingText.isEmpty(); }
    bool showsTranslation() const { return m_showTranslation; }

    /// The colour handed to `speaker` by first appearance; none for an unknown or empty label.
    std::optional<QColor> speakerColor(const QString &speaker) const;
    /// A row as one line of text: what is copied and what assistive tools read.
    QString rowText(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    void noteSpeaker(const TranscriptSegment &segment);

    const bool m_showTranslation;
    QList<TranscriptSegment> m_segments;
    QString m_streamingText;
    QHash<QString, qsizetype> m_speakerColors; ///< label -> palette entry
    qsizetype m_nextColor = 0;
};
