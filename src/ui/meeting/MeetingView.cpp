#include "ui/meeting/MeetingView.h"

#include "foundation/FileLogger.h"
#include "foundation/SettingsKeys.h"
#include "meeting/BatchSegmentTranscriber.h"
#include "meeting/KeptAudio.h"
#include "meeting/MeetingAppDetector.h"
#include "meeting/MeetingSessionManager.h"
#include "meeting/MeetingTranscriptStore.h"
#include "ui/common/PageStyle.h"
#include "ui/common/SymbolIcon.h"
#include "ui/meeting/BusyIndicator.h"
#include "ui/meeting/BusyNote.h"
#include "ui/meeting/MeetingControlBar.h"
#include "ui/meeting/MeetingStyle.h"
#include "ui/meeting/MeetingSummaryView.h"
#include "ui/meeting/OpeningComboBox.h"
#include "ui/meeting/SegmentedPicker.h"
#include "ui/meeting/TranscriptListView.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const QString micTag = u"mic"_s;
const QString systemTag = u"system"_s;

bool meetingRuns(MeetingState state)
{
    return state == MeetingState::idle || state == MeetingState::recording || state == MeetingState::paused;
}

QLabel *secondaryLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    PageStyle::setTextColor(label, PageStyle::secondaryColor());
    return label;
}

} // namespace

MeetingView::MeetingView(MeetingSessionManager &sessionManager, QWidget *parent)
    : QWidget(parent), m_manager(sessionManager)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_topBar = buildTopBar();
    column->addWidget(m_topBar);
    m_topDivider = MeetingStyle::divider(this);
    column->addWidget(m_topDivider);

    m_content = new QStackedWidget(this);
    m_idleView = buildIdleView();
    m_content->addWidget(m_idleView);
    m_transcript = new TranscriptListView(m_manager.segments(), false, m_manager.currentStreamingText(), m_content);
    m_content->addWidget(m_transcript);
    m_summarizingView = buildSummarizingView();
    m_content->addWidget(m_summarizingView);
    column->addWidget(m_content, 1);
    // In every state: what went wrong while recording or ending matters as much as a failed start.
    m_errorMessage = new QLabel(this);
    m_errorMessage->setObjectName(u"errorMessage"_s);
    m_errorMessage->setFont(PageStyle::captionFont(font()));
    m_errorMessage->setAlignment(Qt::AlignCenter);
    m_errorMessage->setTextFormat(Qt::PlainText);
    m_errorMessage->setWordWrap(true);
    m_errorMessage->setContentsMargins(8, 8, 8, 8);
    PageStyle::setTextColor(m_errorMessage, PageStyle::red());
    column->addWidget(m_errorMessage);
    // How the meeting goes on, where that is no failure: in the page's neutral style.
    m_information = new QLabel(this);
    m_information->setObjectName(u"information"_s);
    PageStyle::makeCaption(m_information);
    m_information->setAlignment(Qt::AlignCenter);
    m_information->setContentsMargins(8, 8, 8, 8);
    column->addWidget(m_information);
    column->addWidget(MeetingStyle::divider(this));

    m_controlBar = new MeetingControlBar(
        m_manager, [manager = &m_manager] { manager->startMeeting(); },
        [manager = &m_manager] { manager->endMeeting(); }, this);
    column->addWidget(m_controlBar);
    m_completedBar = buildCompletedBar();
    column->addWidget(m_completedBar);

    connect(&m_manager, &MeetingSessionManager::stateChanged, this, &MeetingView::refresh);
    connect(&m_manager, &MeetingSessionManager::segmentsChanged, this, [this] {
        m_transcript->setSegments(m_manager.segments());
        refreshTranscribeAgain();
        refreshErrorMessage();
    });
    connect(&m_manager, &MeetingSessionManager::segmentAppended, m_transcript, &TranscriptListView::appendSegment);
    connect(&m_manager, &MeetingSessionManager::segmentAppended, this, &MeetingView::refreshTranscribeAgain);
    connect(&m_manager, &MeetingSessionManager::segmentAppended, this, &MeetingView::refreshErrorMessage);
    connect(&m_manager, &MeetingSessionManager::isTranscribingAgainChanged, this, &MeetingView::refreshTranscribeAgain);
    connect(&m_manager, &MeetingSessionManager::currentStreamingTextChanged, this, [this](const QString &text) {
        m_transcript->setCurrentStreamingText(m_manager.state() == MeetingState::completed ? QString() : text);
    });
    connect(&m_manager, &MeetingSessionManager::summaryChanged, this, &MeetingView::refreshSummary);
    connect(&m_manager, &MeetingSessionManager::audioSourceChanged, this, &MeetingView::refreshSource);
    connect(&m_manager, &MeetingSessionManager::errorMessageChanged, this, &MeetingView::refreshErrorMessage);
    connect(&m_manager, &MeetingSessionManager::informationChanged, this, &MeetingView::refreshErrorMessage);
    connect(&m_manager, &MeetingSessionManager::transcriptionModeChanged, this, &MeetingView::refresh);
    MeetingAppDetector::onApplicationsChanged(this, [this] { followRunningApps(); });
    connect(&m_manager, &MeetingSessionManager::isStartingChanged, this, &MeetingView::refresh);

    refreshSummary();
    refreshSource();
    refreshErrorMessage();
    refresh();
}

QWidget *MeetingView::buildTopBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(u"topBar"_s);
    auto *layout = new QVBoxLayout(bar);
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(margins.left(), 8, margins.right(), 8);
    layout->setSpacing(8);

    // Source and App on the first row, Mode and the name hints on the second: in one row the
    // three pickers do not fit the page's width without cutting their titles.
    auto *sources = new QHBoxLayout;
    m_sourcePicker = new SegmentedPicker(
        u"Source"_s,
        {{micTag, u"Microphone"_s, u"mic.fill"_s}, {systemTag, u"System Audio"_s, u"speaker.wave.2.fill"_s}}, bar);
    m_sourcePicker->setObjectName(u"sourcePicker"_s);
    m_sourcePicker->setMinimumWidth(240);
    connect(m_sourcePicker, &SegmentedPicker::chosen, this, &MeetingView::chooseSource);
    sources->addWidget(m_sourcePicker);

    m_appRow = new QWidget(bar);
    m_appRow->setObjectName(u"appRow"_s);
    auto *appLayout = new QHBoxLayout(m_appRow);
    appLayout->setContentsMargins(0, 0, 0, 0);
    appLayout->setSpacing(6);
    auto *appLabel = new QLabel(u"App"_s, m_appRow);
    appLayout->addWidget(appLabel);
    m_appPicker = new OpeningComboBox(m_appRow);
    // Assistive tools on Linux read a combo box by its current text and its label relation.
    appLabel->setBuddy(m_appPicker);
    m_appPicker->setObjectName(u"appPicker"_s);
    m_appPicker->setAccessibleName(u"App"_s);
    m_appPicker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_appPicker->setMinimumContentsLength(16);
    connect(m_appPicker, &QComboBox::activated, this, &MeetingView::chooseApp);
    // Applications come and go while the page is open; the list shows them as they are now.
    connect(m_appPicker, &OpeningComboBox::opening, this, &MeetingView::loadAvailableApps);
    appLayout->addWidget(m_appPicker, 1);
    m_appRow->setMinimumWidth(150);
    sources->addWidget(m_appRow);
    sources->addStretch();
    layout->addLayout(sources);

    auto *modes = new QHBoxLayout;
    m_modePicker = new SegmentedPicker(
        u"Mode"_s, {{u"batch"_s, u"Accurate + Speakers"_s, {}}, {u"realtime"_s, u"Live"_s, {}}}, bar);
    m_modePicker->setObjectName(u"modePicker"_s);
    m_modePicker->setMinimumWidth(220);
    connect(m_modePicker, &SegmentedPicker::chosen, this, [this](const QString &tag) {
        if (const auto mode = TranscriptionModes::fromRawValue(tag))
            m_manager.setTranscriptionMode(*mode);
    });
    modes->addWidget(m_modePicker);

    m_hintsRow = new QWidget(bar);
    m_hintsRow->setObjectName(u"hintsRow"_s);
    auto *hintsColumn = new QVBoxLayout(m_hintsRow);
    hintsColumn->setContentsMargins(4, 0, 4, 0);
    hintsColumn->setSpacing(2);
    auto *hints = new QHBoxLayout;
    const QFont caption = PageStyle::captionFont(font());
    const int side = QFontMetrics(caption).height();
    hints->addWidget(MeetingStyle::symbolLabel(u"person.2.fill"_s, PageStyle::secondaryColor(), side, m_hintsRow));
    m_hints = new QLineEdit(m_hintsRow);
    m_hints->setObjectName(u"nameHints"_s);
    m_hints->setAccessibleName(u"Name hints"_s);
    m_hints->setFont(caption);
    m_hints->setPlaceholderText(u"Name hints (e.g. Mira, Jonas, OKR, Fernhill)"_s);
    m_hints->setText(Settings::get(SettingsKeys::meetingPromptHint).value_or(QString()));
    // Every edit is stored as typed; the minutes read it when the meeting ends.
    connect(m_hints, &QLineEdit::textEdited, this,
            [](const QString &text) { Settings::set(SettingsKeys::meetingPromptHint, text); });
    hints->addWidget(m_hints, 1);
    hintsColumn->addLayout(hints);
    // Where the hints go: the speaker-labelled transcription takes no hints, the minutes do.
    const QString hintsUse = u"Names and terms spelled this way in the meeting minutes"_s;
    auto *hintsNote = new QLabel(hintsUse, m_hintsRow);
    hintsNote->setObjectName(u"nameHintsUse"_s);
    PageStyle::makeCaption(hintsNote);
    hintsColumn->addWidget(hintsNote);
    m_hints->setAccessibleDescription(hintsUse);
    modes->addWidget(m_hintsRow, 1);
    modes->addStretch();
    layout->addLayout(modes);
    return bar;
}

QWidget *MeetingView::buildIdleView()
{
    auto *view = new QWidget(this);
    view->setObjectName(u"idleView"_s);
    auto *layout = new QVBoxLayout(view);
    layout->setSpacing(16);
    layout->addStretch();
    layout->addWidget(MeetingStyle::symbolLabel(u"waveform.badge.mic"_s, PageStyle::secondaryColor(), 48, view), 0,
                      Qt::AlignHCenter);
    QFont title = font();
    title.setPointSizeF(title.pointSizeF() * 1.15);
    layout->addWidget(secondaryLabel(u"Ready to Record"_s, title, view));
    layout->addWidget(
        secondaryLabel(u"Select an audio source and press Start Recording"_s, PageStyle::captionFont(font()), view));
    // Audio of earlier meetings that was not transcribed stays in reach after a restart, a crash
    // or a new meeting.
    m_keptMeetings = new QWidget(view);
    m_keptMeetings->setObjectName(u"keptMeetings"_s);
    auto *kept = new QVBoxLayout(m_keptMeetings);
    kept->setContentsMargins(24, 8, 24, 0);
    kept->setSpacing(8);
    layout->addWidget(m_keptMeetings);
    layout->addStretch();
    return view;
}

QWidget *MeetingView::buildSummarizingView()
{
    auto *view = new QWidget(this);
    view->setObjectName(u"summarizingView"_s);
    auto *layout = new QVBoxLayout(view);
    layout->setSpacing(16);
    layout->addStretch();
    layout->addWidget(new BusyIndicator(32, view), 0, Qt::AlignHCenter);
    layout->addWidget(secondaryLabel(u"Generating meeting summary..."_s, font(), view));
    layout->addStretch();
    return view;
}

QWidget *MeetingView::buildCompletedBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(u"completedBar"_s);
    auto *layout = new QHBoxLayout(bar);
    layout->setSpacing(12);
    auto *copy = MeetingStyle::button(u"Copy"_s, u"doc.on.doc"_s, u"copy"_s, bar);
    connect(copy, &QPushButton::clicked, this, &MeetingView::copyToClipboard);
    layout->addWidget(copy);
    auto *open = MeetingStyle::button(u"Open Folder"_s, u"folder"_s, u"openFolder"_s, bar);
    connect(open, &QPushButton::clicked, this, &MeetingView::openInFinder);
    layout->addWidget(open);
    // Offered while audio the meeting could not transcribe is kept.
    m_transcribeAgain = MeetingStyle::button(u"Transcribe again"_s, u"waveform"_s, u"transcribeAgain"_s, bar);
    connect(m_transcribeAgain, &QPushButton::clicked, this, [manager = &m_manager] { manager->transcribeAgain(); });
    layout->addWidget(m_transcribeAgain);
    m_transcribingAgain = new BusyNote(u"Transcribing again…"_s, bar);
    m_transcribingAgain->setObjectName(u"transcribingAgain"_s);
    layout->addWidget(m_transcribingAgain);
    layout->addStretch();
    auto *newMeeting = MeetingStyle::button(u"New Meeting"_s, u"plus.circle"_s, u"newMeeting"_s, bar);
    newMeeting->setIcon(SymbolIcon::drawn(u"plus.circle"_s, Qt::white));
    PageStyle::makeProminent(newMeeting);
    connect(newMeeting, &QPushButton::clicked, this, &MeetingView::newMeeting);
    layout->addWidget(newMeeting);
    return bar;
}

void MeetingView::refresh()
{
    const MeetingState state = m_manager.state();
    // On the bars under the content, the keyboard moves with them from state to state.
    const QWidget *focused = QApplication::focusWidget();
    const bool keyboardInBars = focused && (focused == m_controlBar || m_controlBar->isAncestorOf(focused) ||
                                            m_completedBar->isAncestorOf(focused));
    // An offer that opened its meeting hides with the ready page; the keyboard goes with it.
    const bool keyboardOnOffer = focused && m_keptMeetings->isAncestorOf(focused) && state != MeetingState::idle;
    // While a start runs the choices it read must not change under it.
    const bool idle = state == MeetingState::idle && !m_manager.isStarting();
    m_topBar->setVisible(meetingRuns(state));
    m_topDivider->setVisible(meetingRuns(state));
    m_sourcePicker->setEnabled(idle);
    m_appRow->setEnabled(idle);
    m_modePicker->setEnabled(idle);
    m_modePicker->setCurrent(TranscriptionModes::rawValue(m_manager.transcriptionMode()));
    m_hintsRow->setVisible(state == MeetingState::idle && m_manager.transcriptionMode() == TranscriptionMode::batch);
    m_hintsRow->setEnabled(idle);

    // After a meeting the live text is left out; a stale one must not linger below the rows.
    m_transcript->setCurrentStreamingText(state == MeetingState::completed ? QString()
                                                                           : m_manager.currentStreamingText());
    switch (state) {
    case MeetingState::idle:
        m_content->setCurrentWidget(m_idleView);
        // Looked for again each time the page comes to be ready (a meeting that ended may keep
        // some), not at each refresh.
        if (m_laidOut != MeetingState::idle)
            refreshKeptMeetings();
        break;
    case MeetingState::recording:
    case MeetingState::paused:
        m_content->setCurrentWidget(m_transcript);
        break;
    case MeetingState::summarizing:
        m_content->setCurrentWidget(m_summarizingView);
        break;
    case MeetingState::completed:
        m_content->setCurrentWidget(m_summaryView ? m_summaryView : static_cast<QWidget *>(m_transcript));
        break;
    }
    m_controlBar->setVisible(state != MeetingState::completed);
    m_completedBar->setVisible(state == MeetingState::completed);
    refreshTranscribeAgain();
    refreshErrorMessage();
    m_laidOut = state;
    if (!keyboardInBars && !keyboardOnOffer)
        return;
    if (state != MeetingState::completed)
        m_controlBar->keepKeyboard();
    else if (keyboardOnOffer && !m_transcribeAgain->isHidden())
        m_transcribeAgain->setFocus(Qt::OtherFocusReason);
    else if (!m_completedBar->isAncestorOf(QApplication::focusWidget()))
        m_completedBar->findChild<QPushButton *>(u"newMeeting"_s)->setFocus(Qt::OtherFocusReason);
}

void MeetingView::refreshTranscribeAgain()
{
    const bool running = m_manager.isTranscribingAgain();
    const int kept = m_manager.state() == MeetingState::completed ? m_manager.keptGaps() : 0;
    const bool offered = kept > 0 || running;
    const bool keyboardHere = m_transcribeAgain->hasFocus() || m_transcribingAgain->hasFocus();
    m_transcribingAgain->setVisible(running);
    m_transcribeAgain->setVisible(offered);
    m_transcribeAgain->setEnabled(!running);
    // A disabled or hidden button hands the keyboard down the Tab chain to New Meeting, which the
    // next Space would press: it waits on the busy note and comes back to the offer.
    if (keyboardHere) {
        QWidget *keeper = running   ? m_transcribingAgain
                          : offered ? static_cast<QWidget *>(m_transcribeAgain)
                                    : m_completedBar->findChild<QPushButton *>(u"newMeeting"_s);
        keeper->setFocus(Qt::OtherFocusReason);
    }
    m_transcribeAgain->setToolTip(
        u"Sends the %1 recording(s) of this meeting that were not transcribed once more"_s.arg(kept));
    m_transcribeAgain->setAccessibleDescription(m_transcribeAgain->toolTip());
}

void MeetingView::refreshKeptMeetings()
{
    const bool keyboardHere = m_keptMeetings->isAncestorOf(QApplication::focusWidget());
    qDeleteAll(m_keptMeetings->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    const QList<KeptAudio::Meeting> meetings = KeptAudio::find();
    const auto name = [](const KeptAudio::Meeting &meeting, const QString &timeFormat) {
        const QString when =
            meeting.date ? QLocale().toString(*meeting.date, u"d MMM yyyy, "_s + timeFormat) : QString();
        return meeting.title.isEmpty()
                   ? u"The meeting of "_s + when
                   : u"\u201C"_s + meeting.title + u"\u201D"_s + (when.isEmpty() ? QString() : u" ("_s + when + u")"_s);
    };
    QStringList names;
    for (const KeptAudio::Meeting &meeting : meetings)
        names.append(name(meeting, u"HH:mm"_s));
    // Two that would read alike (begun in the same minute) are told apart by the second they began.
    QStringList shown = names;
    for (qsizetype i = 0; i < meetings.size(); ++i) {
        if (names.count(names.at(i)) > 1)
            shown[i] = name(meetings.at(i), u"HH:mm:ss"_s);
    }
    // Drawn under the top bar, and reached with Tab after it, before Start Recording.
    QWidget *previous = m_hints;
    QPushButton *first = nullptr;
    for (qsizetype i = 0; i < meetings.size(); ++i) {
        const KeptAudio::Meeting &meeting = meetings.at(i);
        auto *row = new QWidget(m_keptMeetings);
        row->setObjectName(u"keptMeeting"_s);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        auto *note = new MeetingStyle::WrappedLabel(
            shown.at(i) + u" keeps %1 recording(s) that were not transcribed."_s.arg(meeting.recordings), row);
        note->setTextFormat(Qt::PlainText);
        PageStyle::makeCaption(note);
        layout->addWidget(note, 1);
        auto *again = MeetingStyle::button(u"Transcribe again"_s, u"waveform"_s, u"transcribeKept"_s, row);
        again->setAccessibleName(u"Transcribe again: "_s + shown.at(i));
        again->setAccessibleDescription(note->text());
        connect(again, &QPushButton::clicked, this,
                [manager = &m_manager, directory = meeting.directory] { manager->transcribeKeptAudio(directory); });
        layout->addWidget(again);
        m_keptMeetings->layout()->addWidget(row);
        QWidget::setTabOrder(previous, again);
        previous = again;
        first = first ? first : again;
    }
    m_keptMeetings->setVisible(!meetings.isEmpty());
    if (keyboardHere && first)
        first->setFocus(Qt::OtherFocusReason);
}

void MeetingView::refreshSource()
{
    const bool system = !m_manager.audioSource().isMicrophone();
    m_sourcePicker->setCurrent(system ? systemTag : micTag);
    const bool appeared = system && m_appRow->isHidden();
    m_appRow->setVisible(system);
    if (appeared && m_availableApps.isEmpty())
        loadAvailableApps();
    else
        refreshAppPicker();
}

void MeetingView::refreshAppPicker()
{
    const QSignalBlocker blocker(m_appPicker);
    m_appPicker->clear();
    m_appPicker->addItem(u"All Apps"_s);
    bool listed = !m_selectedAppBundleID;
    for (const RunningApplication &app : m_availableApps) {
        m_appPicker->addItem(*app.localizedName, *app.bundleIdentifier);
        listed = listed || app.bundleIdentifier == m_selectedAppBundleID;
    }
    // A stored choice of an application that is not running stays visible as chosen.
    if (!listed)
        m_appPicker->addItem(*m_selectedAppBundleID, *m_selectedAppBundleID);
    m_appPicker->setCurrentIndex(m_selectedAppBundleID ? m_appPicker->findData(*m_selectedAppBundleID) : 0);
}

void MeetingView::refreshErrorMessage()
{
    QStringList lines = m_manager.errorMessage().value_or(QString()).split(u'\n', Qt::SkipEmptyParts);
    // A recording that was not transcribed is said once: by its entry, where the transcript shows.
    if (m_content->currentWidget() == m_transcript) {
        for (const TranscriptSegment &segment : m_manager.segments())
            if (segment.gap)
                lines.removeAll(BatchSegmentTranscriber::notTranscribedMessage(segment));
    }
    m_errorMessage->setText(lines.join(u'\n'));
    m_errorMessage->setVisible(!lines.isEmpty());
    m_information->setText(m_manager.information().value_or(QString()));
    m_information->setVisible(m_manager.information().has_value());
}

void MeetingView::refreshSummary()
{
    if (m_summaryView) {
        m_content->removeWidget(m_summaryView);
        m_summaryView->deleteLater();
        m_summaryView = nullptr;
    }
    if (const std::optional<MeetingSummary> &summary = m_manager.summary()) {
        m_summaryView = new MeetingSummaryView(*summary, m_content);
        m_content->addWidget(m_summaryView);
    }
    refresh();
}

void MeetingView::chooseSource(const QString &tag)
{
    m_sourceChosen = true;
    if (tag == micTag) {
        m_manager.setAudioSource(AudioSource::microphone());
        MeetingAppDetector::saveLastAudioSource(AudioSource::microphone());
        return;
    }
    applySystemAudio();
}

void MeetingView::chooseApp(int index)
{
    m_sourceChosen = true;
    const QVariant id = m_appPicker->itemData(index);
    m_selectedAppBundleID = id.isValid() ? std::optional<QString>(id.toString()) : std::nullopt;
    applySystemAudio();
}

void MeetingView::applySystemAudio()
{
    const AudioSource source = AudioSource::systemAudio(m_selectedAppBundleID);
    m_manager.setAudioSource(source);
    MeetingAppDetector::saveLastAudioSource(source);
}

void MeetingView::detectAndSetAudioSource()
{
    if (m_manager.state() != MeetingState::idle)
        return;
    if (const std::optional<QString> detected = MeetingAppDetector::detectRunningMeetingApp()) {
        proposeMeetingApp(*detected);
        return;
    }
    const std::optional<QString> last = MeetingAppDetector::lastAudioSource();
    if (!last)
        return;
    if (*last == systemTag) {
        m_selectedAppBundleID = MeetingAppDetector::lastAudioSourceBundleID();
        m_manager.setAudioSource(AudioSource::systemAudio(m_selectedAppBundleID));
        loadAvailableApps();
    }
    Log::info(u"[MeetingView] Restored last audio source: "_s + *last);
}

void MeetingView::proposeMeetingApp(const QString &bundleID)
{
    m_selectedAppBundleID = bundleID;
    m_manager.setAudioSource(AudioSource::systemAudio(bundleID));
    loadAvailableApps();
    Log::info(u"[MeetingView] Auto-detected meeting app: "_s + bundleID);
}

void MeetingView::followRunningApps()
{
    // A meeting application started while the page is shown is proposed as it would be had it
    // run when the page appeared; what the person chose here stays.
    if (!isVisible() || m_sourceChosen || m_manager.state() != MeetingState::idle)
        return;
    const std::optional<QString> detected = MeetingAppDetector::detectRunningMeetingApp();
    if (detected && m_manager.audioSource() != AudioSource::systemAudio(detected))
        proposeMeetingApp(*detected);
}

void MeetingView::loadAvailableApps()
{
    m_availableApps = MeetingAppDetector::capturableApplications();
    refreshAppPicker();
}

void MeetingView::copyToClipboard()
{
    if (const std::optional<MeetingSummary> &summary = m_manager.summary())
        QGuiApplication::clipboard()->setText(MeetingTranscriptStore::generateMarkdown(*summary));
}

void MeetingView::openInFinder()
{
    // The folder of all meetings, opened by the desktop's file manager; no shell involved.
    QDesktopServices::openUrl(QUrl::fromLocalFile(MeetingTranscriptStore::meetingsRoot()));
}

void MeetingView::newMeeting()
{
    m_manager.resetForNewMeeting();
    m_sourceChosen = false;
    detectAndSetAudioSource();
}

void MeetingView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Shown by the window or the sidebar, not restored from a minimised window.
    if (!event->spontaneous())
        detectAndSetAudioSource();
}
