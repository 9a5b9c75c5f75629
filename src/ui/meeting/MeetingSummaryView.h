#pragma once

#include "models/MeetingSummary.h"

#include <QScrollArea>

class QLabel;
class QToolButton;
class QVBoxLayout;

/// The minutes of one finished meeting, read-only: title, date and duration, the key points,
/// decisions and action items (each section only when it has items), and the full
/// transcript folded away until asked for. Each section is one accessible group named after
/// its header. Main thread.
class MeetingSummaryView : public QScrollArea
{
    Q_OBJECT
public:
    explicit MeetingSummaryView(const MeetingSummary &summary, QWidget *parent = nullptr);

    const MeetingSummary &summary() const { return m_summary; }
    bool showsFullTranscript() const { return m_showFullTranscript; }
    void setShowFullTranscript(bool show);

    /// "yyyy-MM-dd HH:mm" in the system's time zone.
    static QString formattedDate(const QDateTime &date);
    /// "%dm %ds" of whole seconds.
    static QString formattedDuration(double seconds);

private:
    void addSection(QVBoxLayout *column, const QString &objectName, const QString &title, const QString &symbol,
                    const QStringList &items, const QString &itemSymbol, const QColor &itemColor);

    const MeetingSummary m_summary;
    bool m_showFullTranscript = false;
    QToolButton *m_disclosure = nullptr;
    QLabel *m_transcript = nullptr;
};
