#include "ui/meeting/TranscriptListModel.h"

#include "models/Conventions.h"
#include "ui/meeting/MeetingStyle.h"
#include "ui/meeting/MeetingTimeText.h"

using namespace Qt::StringLiterals;

TranscriptListModel::TranscriptListModel(bool showTranslation, QObject *parent)
    : QAbstractListModel(parent), m_showTranslation(showTranslation)
{
}

void TranscriptListModel::setSegments(const QList<TranscriptSegment> &segments)
{
    const qsizetype known = m_segments.size();
    const bool continues = segments.size() >= known && std::equal(m_segments.cbegin(), m_segments.cend(),
                                                                  segments.cbegin(), segments.cbegin() + known);
    if (!continues) {
        beginResetModel();
        m_segments.clear();
        m_speakerColors.clear();
        m_nextColor = 0;
        for (const TranscriptSegment &segment : segments) {
            m_segments.append(segment);
            noteSpeaker(segment);
        }
        endResetModel();
        return;
    }
    if (segments.size() == known)
        return;
    beginInsertRows({}, int(known), int(segments.size() - 1));
    for (qsizetype i = known; i < segments.size(); ++i) {
        m_segments.append(segments.at(i));
        noteSpeaker(segments.at(i));
    }
    endInsertRows();
}

void TranscriptListModel::appendSegment(const TranscriptSegment &segment)
{
    const int row = int(m_segments.size());
    beginInsertRows({}, row, row);
    m_segments.append(segment);
    noteSpeaker(segment);
    endInsertRows();
}

void TranscriptListModel::setStreamingText(const QString &text)
{
    if (text == m_streamingText)
        return;
    const int row = int(m_segments.size());
    if (m_streamingText.isEmpty()) {
        beginInsertRows({}, row, row);
        m_streamingText = text;
        endInsertRows();
    } else if (text.isEmpty()) {
        beginRemoveRows({}, row, row);
        m_streamingText.clear();
        endRemoveRows();
    } else {
        m_streamingText = text;
        const QModelIndex live = index(row);
        Q_EMIT dataChanged(live, live);
    }
}

void TranscriptListModel::noteSpeaker(const TranscriptSegment &segment)
{
    if (!segment.speaker || segment.speaker->isEmpty() || m_speakerColors.contains(*segment.speaker))
        return;
    m_speakerColors.insert(*segment.speaker, m_nextColor % MeetingStyle::speakerPalette().size());
    ++m_nextColor;
}

std::optional<QColor> TranscriptListModel::speakerColor(const QString &speaker) const
{
    const auto found = m_speakerColors.constFind(speaker);
    if (found == m_speakerColors.constEnd())
        return std::nullopt;
    return MeetingStyle::speakerPalette().at(*found);
}

QString TranscriptListModel::rowText(int row) const
{
    if (row == m_segments.size())
        return m_streamingText;
    const TranscriptSegment &segment = m_segments.at(row);
    QString line = MeetingTimeText::clock(segment.startTime) + u' ';
    if (segment.speaker)
        line += *segment.speaker + u": "_s;
    line += segment.text;
    if (m_showTranslation && segment.translation)
        line += u'\n' + *segment.translation;
    return line;
}

int TranscriptListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return int(m_segments.size()) + (hasLiveLine() ? 1 : 0);
}

QVariant TranscriptListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    if (row == m_segments.size()) {
        switch (role) {
        case Qt::DisplayRole:
        case TextRole:
            return m_streamingText;
        case Qt::AccessibleTextRole:
            return u"Hearing: "_s + m_streamingText;
        case LiveLineRole:
            return true;
        case IdRole:
            return u"streaming-line"_s;
        default:
            return {};
        }
    }
    const TranscriptSegment &segment = m_segments.at(row);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return rowText(row);
    case TimeTextRole:
        return MeetingTimeText::clock(segment.startTime);
    case SpeakerRole:
        return segment.speaker ? QVariant(*segment.speaker + u':') : QVariant();
    case SpeakerColorRole:
        if (const auto color = segment.speaker ? speakerColor(*segment.speaker) : std::nullopt)
            return *color;
        return {};
    case TextRole:
        return segment.text;
    case TranslationRole:
        return m_showTranslation && segment.translation ? QVariant(*segment.translation) : QVariant();
    case LiveLineRole:
        return false;
    case IdRole:
        return Conventions::uuidString(segment.id);
    default:
        return {};
    }
}
