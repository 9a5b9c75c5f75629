#include "ui/meeting/MeetingControlBar.h"

#include "ui/main/SymbolIcon.h"
#include "ui/main/pages/PageStyle.h"
#include "ui/meeting/BusyIndicator.h"
#include "ui/meeting/MeetingStyle.h"
#include "ui/meeting/MeetingTimeText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

using namespace Qt::StringLiterals;

namespace {

constexpr int rowSpacing = 16;
constexpr int groupSpacing = 6;

QHBoxLayout *rowLayout(QWidget *row)
{
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(rowSpacing);
    return layout;
}

QPushButton *button(const QString &title, const QString &symbol, const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(SymbolIcon::icon(symbol), title, parent);
    button->setObjectName(objectName);
    button->setAccessibleName(title);
    return button;
}

} // namespace

MeetingControlBar::MeetingControlBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"meetingControlBar"_s);
    auto *layout = new QHBoxLayout(this);
    m_rows = new QStackedWidget(this);
    // One row per state, in the order of MeetingState; completed has an empty one.
    m_rows->addWidget(buildIdleRow());
    m_rows->addWidget(buildRecordingRow());
    m_rows->addWidget(buildPausedRow());
    m_rows->addWidget(buildSummarizingRow());
    m_rows->addWidget(new QWidget(m_rows));
    layout->addWidget(m_rows);
    setState(MeetingState::idle);
    setElapsedTime(0);
}

QWidget *MeetingControlBar::buildIdleRow()
{
    auto *row = new QWidget(m_rows);
    auto *layout = rowLayout(row);
    auto *start = button(u"Start Recording"_s, u"record.circle"_s, u"startRecording"_s, row);
    start->setIcon(SymbolIcon::drawn(u"record.circle"_s, Qt::white));
    PageStyle::tintButton(start, PageStyle::red());
    connect(start, &QPushButton::clicked, this, &MeetingControlBar::startRequested);
    layout->addStretch();
    layout->addWidget(start);
    layout->addStretch();
    return row;
}

QWidget *MeetingControlBar::buildRecordingRow()
{
    auto *row = new QWidget(m_rows);
    auto *layout = rowLayout(row);
    auto *group = new QWidget(row);
    group->setObjectName(u"clockGroup"_s);
    auto *groupLayout = new QHBoxLayout(group);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    groupLayout->setSpacing(groupSpacing);
    groupLayout->addWidget(new MeetingStyle::Dot(PageStyle::red(), 8, group), 0, Qt::AlignVCenter);
    m_clock = new QLabel(group);
    m_clock->setObjectName(u"clock"_s);
    m_clock->setFont(PageStyle::monospacedFont(font().pointSizeF()));
    m_clock->setAccessibleDescription(u"Recorded time"_s);
    groupLayout->addWidget(m_clock, 0, Qt::AlignVCenter);
    layout->addWidget(group);
    layout->addStretch();
    auto *pause = button(u"Pause"_s, u"pause.fill"_s, u"pause"_s, row);
    connect(pause, &QPushButton::clicked, this, &MeetingControlBar::pauseRequested);
    layout->addWidget(pause);
    layout->addWidget(endButton(row, u"endMeeting"_s));
    return row;
}

QWidget *MeetingControlBar::buildPausedRow()
{
    auto *row = new QWidget(m_rows);
    auto *layout = rowLayout(row);
    auto *group = new QWidget(row);
    group->setObjectName(u"pausedGroup"_s);
    auto *groupLayout = new QHBoxLayout(group);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    groupLayout->setSpacing(groupSpacing);
    groupLayout->addWidget(MeetingStyle::symbolLabel(u"pause.fill"_s, MeetingStyle::orange(), 14, group), 0,
                           Qt::AlignVCenter);
    auto *paused = new QLabel(u"Paused"_s, group);
    paused->setObjectName(u"pausedLabel"_s);
    paused->setFont(PageStyle::monospacedFont(font().pointSizeF()));
    groupLayout->addWidget(paused, 0, Qt::AlignVCenter);
    layout->addWidget(group);
    layout->addStretch();
    auto *resume = button(u"Resume"_s, u"play.fill"_s, u"resume"_s, row);
    connect(resume, &QPushButton::clicked, this, &MeetingControlBar::resumeRequested);
    layout->addWidget(resume);
    layout->addWidget(endButton(row, u"endMeetingPaused"_s));
    return row;
}

QWidget *MeetingControlBar::buildSummarizingRow()
{
    auto *row = new QWidget(m_rows);
    auto *layout = rowLayout(row);
    layout->addStretch();
    auto *spinner = new BusyIndicator(qRound(fontMetrics().height() * 1.3), row);
    spinner->setObjectName(u"summarizingIndicator"_s);
    layout->addWidget(spinner, 0, Qt::AlignVCenter);
    auto *note = new QLabel(u"Generating meeting summary..."_s, row);
    note->setObjectName(u"summarizingLabel"_s);
    PageStyle::setTextColor(note, PageStyle::secondaryColor());
    layout->addWidget(note, 0, Qt::AlignVCenter);
    layout->addStretch();
    return row;
}

QPushButton *MeetingControlBar::endButton(QWidget *parent, const QString &objectName)
{
    auto *end = button(u"End Meeting"_s, u"stop.fill"_s, objectName, parent);
    end->setIcon(SymbolIcon::drawn(u"stop.fill"_s, Qt::white));
    PageStyle::tintButton(end, PageStyle::red());
    connect(end, &QPushButton::clicked, this, &MeetingControlBar::endRequested);
    return end;
}

void MeetingControlBar::setState(MeetingState state)
{
    m_state = state;
    m_rows->setCurrentIndex(int(state));
}

void MeetingControlBar::setElapsedTime(double seconds)
{
    m_clock->setText(MeetingTimeText::clock(seconds));
}

QString MeetingControlBar::clockText() const
{
    return m_clock->text();
}
