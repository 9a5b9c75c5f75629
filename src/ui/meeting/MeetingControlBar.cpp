#include "ui/meeting/MeetingControlBar.h"

#include "meeting/MeetingSessionManager.h"
#include "meeting/StreamingAudioRecorder.h"
#include "ui/common/FocusRing.h"
#include "ui/common/PageStyle.h"
#include "ui/common/SymbolIcon.h"
#include "ui/meeting/BusyIndicator.h"
#include "ui/meeting/MeetingStyle.h"
#include "ui/meeting/MeetingTimeText.h"

#include <QApplication>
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

} // namespace

MeetingControlBar::MeetingControlBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"meetingControlBar"_s);
    // It holds the keyboard itself while none of its buttons can (a start under way), ringed.
    setAccessibleName(u"Meeting controls"_s);
    FocusRing::attach(this);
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

MeetingControlBar::MeetingControlBar(MeetingSessionManager &sessionManager, Action onStart, Action onEnd,
                                     QWidget *parent)
    : MeetingControlBar(parent)
{
    StreamingAudioRecorder *recorder = sessionManager.audioRecorder();
    const auto follow = [this, &sessionManager, recorder] {
        setState(sessionManager.state());
        setStartEnabled(!sessionManager.isStarting());
        setElapsedTime(recorder->elapsedTime());
    };
    connect(&sessionManager, &MeetingSessionManager::stateChanged, this, follow);
    // A second press while the first start runs would start twice.
    connect(&sessionManager, &MeetingSessionManager::isStartingChanged, this,
            [this](bool starting) { setStartEnabled(!starting); });
    // The recorder ticks every tenth of a second while recording, whatever the manager says.
    connect(recorder, &StreamingAudioRecorder::elapsedTimeChanged, this, &MeetingControlBar::setElapsedTime);
    connect(this, &MeetingControlBar::pauseRequested, &sessionManager, &MeetingSessionManager::pauseMeeting);
    connect(this, &MeetingControlBar::resumeRequested, &sessionManager, &MeetingSessionManager::resumeMeeting);
    connect(this, &MeetingControlBar::startRequested, this, std::move(onStart));
    connect(this, &MeetingControlBar::endRequested, this, std::move(onEnd));
    follow();
}

QWidget *MeetingControlBar::buildIdleRow()
{
    auto *row = new QWidget(m_rows);
    auto *layout = rowLayout(row);
    m_start = MeetingStyle::button(u"Start Recording"_s, u"record.circle"_s, u"startRecording"_s, row);
    m_start->setIcon(SymbolIcon::drawn(u"record.circle"_s, Qt::white));
    PageStyle::tintButton(m_start, PageStyle::red());
    connect(m_start, &QPushButton::clicked, this, &MeetingControlBar::startRequested);
    layout->addStretch();
    layout->addWidget(m_start);
    layout->addStretch();
    return row;
}

QWidget *MeetingControlBar::buildRecordingRow()
{
    m_clock = new QLabel;
    m_clock->setObjectName(u"clock"_s);
    m_clock->setAccessibleDescription(u"Recorded time"_s);
    return buildRunningRow(u"clockGroup"_s, new MeetingStyle::Dot(PageStyle::red(), 8), m_clock,
                           MeetingStyle::button(u"Pause"_s, u"pause.fill"_s, u"pause"_s),
                           &MeetingControlBar::pauseRequested, u"endMeeting"_s);
}

QWidget *MeetingControlBar::buildPausedRow()
{
    auto *paused = new QLabel(u"Paused"_s);
    paused->setObjectName(u"pausedLabel"_s);
    return buildRunningRow(u"pausedGroup"_s, MeetingStyle::symbolLabel(u"pause.fill"_s, MeetingStyle::orange(), 14),
                           paused, MeetingStyle::button(u"Resume"_s, u"play.fill"_s, u"resume"_s),
                           &MeetingControlBar::resumeRequested, u"endMeetingPaused"_s);
}

QWidget *MeetingControlBar::buildRunningRow(const QString &groupName, QWidget *mark, QLabel *status,
                                            QPushButton *action, void (MeetingControlBar::*actionSignal)(),
                                            const QString &endName)
{
    auto *row = new QWidget(m_rows);
    auto *layout = rowLayout(row);
    auto *group = new QWidget(row);
    group->setObjectName(groupName);
    auto *groupLayout = new QHBoxLayout(group);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    groupLayout->setSpacing(groupSpacing);
    groupLayout->addWidget(mark, 0, Qt::AlignVCenter);
    status->setFont(PageStyle::monospacedFont(font().pointSizeF()));
    groupLayout->addWidget(status, 0, Qt::AlignVCenter);
    layout->addWidget(group);
    layout->addStretch();
    connect(action, &QPushButton::clicked, this, actionSignal);
    layout->addWidget(action);
    layout->addWidget(endButton(row, endName));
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
    auto *end = MeetingStyle::button(u"End Meeting"_s, u"stop.fill"_s, objectName, parent);
    end->setIcon(SymbolIcon::drawn(u"stop.fill"_s, Qt::white));
    PageStyle::tintButton(end, PageStyle::red());
    connect(end, &QPushButton::clicked, this, &MeetingControlBar::endRequested);
    return end;
}

void MeetingControlBar::setState(MeetingState state)
{
    const QWidget *focused = QApplication::focusWidget();
    const bool keyboardHere = focused && (focused == this || isAncestorOf(focused));
    m_state = state;
    m_rows->setCurrentIndex(int(state));
    if (keyboardHere)
        keepKeyboard();
}

void MeetingControlBar::setStartEnabled(bool enabled)
{
    // A disabled button hands the keyboard on down the Tab chain, out of the page.
    if (!enabled && m_start->hasFocus())
        setFocus(Qt::OtherFocusReason);
    m_start->setEnabled(enabled);
    if (enabled && hasFocus())
        keepKeyboard();
}

void MeetingControlBar::keepKeyboard()
{
    QWidget *row = m_rows->currentWidget();
    const QWidget *focused = QApplication::focusWidget();
    if (focused && row->isAncestorOf(focused) && focused->isEnabled())
        return;
    for (QPushButton *button : row->findChildren<QPushButton *>()) {
        if (button->isEnabled() && button->isVisibleTo(row)) {
            button->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    setFocus(Qt::OtherFocusReason);
}

void MeetingControlBar::setElapsedTime(double seconds)
{
    m_clock->setText(MeetingTimeText::clock(seconds));
}

QString MeetingControlBar::clockText() const
{
    return m_clock->text();
}
