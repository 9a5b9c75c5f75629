#include "ui/onboarding/steps/MicrophoneStepView.h"

#include "foundation/FileLogger.h"
#include "foundation/UserFacingError.h"
#include "services/OnboardingManager.h"
#include "services/PermissionsManager.h"
#include "ui/common/FocusRing.h"
#include "ui/common/PageStyle.h"
#include "ui/onboarding/steps/StepParts.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

/// The refusal of this desktop: a server that cannot be reached, or one without a microphone.
/// A server that has not answered yet is still undecided.
bool isRefused(const AudioServerState &state)
{
    return !state.hasMicrophone() && state.server != AudioServerState::Server::connecting;
}

} // namespace

MicrophoneStepView::MicrophoneStepView(QWidget *parent)
    : PermissionStepView(u"mic.fill"_s, u"Allow Microphone Access"_s,
                         u"Murmelquill needs microphone access to record your voice for transcription."_s, parent),
      m_server(PermissionsManager::microphoneState()), m_isAuthorized(m_server.hasMicrophone()),
      m_isDenied(isRefused(m_server))
{
    QWidget *status = StepParts::column(u"status"_s, 12, this);
    m_authorized = StepParts::successLabel(u"authorized"_s, u"Microphone Enabled"_s, status);

    // What is wrong, and what mends it.
    m_denied = StepParts::column(u"denied"_s, 8, status);
    m_deniedTitle = new QLabel(m_denied);
    m_deniedTitle->setObjectName(u"deniedTitle"_s);
    m_deniedTitle->setTextFormat(Qt::PlainText);
    m_deniedTitle->setFont(PageStyle::headlineFont(m_deniedTitle->font()));
    m_deniedText = new QLabel(m_denied);
    m_deniedText->setObjectName(u"deniedText"_s);
    PageStyle::makeCaption(m_deniedText);
    m_deniedText->setAlignment(Qt::AlignCenter);
    StepParts::wrapAt(m_deniedText, 320);
    m_openSettings = StepParts::prominentButton(u"openSettings"_s, u"Open your desktop's settings"_s, m_denied);
    m_noSettingsToolText = new QLabel(
        u"No sound settings program is installed here (GNOME Settings, KDE System Settings or pavucontrol)."_s,
        m_denied);
    m_noSettingsToolText->setObjectName(u"noSettingsTool"_s);
    PageStyle::makeCaption(m_noSettingsToolText);
    PageStyle::setTextColor(m_noSettingsToolText, PageStyle::red());
    m_noSettingsToolText->setAlignment(Qt::AlignCenter);
    StepParts::wrapAt(m_noSettingsToolText, 320);
    StepParts::addCentred(m_denied, {m_deniedTitle, m_deniedText, m_openSettings, m_noSettingsToolText});
    // Without a way to the settings, the note itself holds the keyboard where the waiting note
    // had it, named and ringed as that was.
    m_denied->layout()->setContentsMargins(FocusRing::room, FocusRing::room, FocusRing::room, FocusRing::room);
    FocusRing::attach(m_denied);

    m_waiting = StepParts::waitingColumn(u"waiting"_s, u"Waiting for permission..."_s, status);
    m_allow = StepParts::prominentButton(u"allowMicrophone"_s, u"Allow Microphone"_s, status);
    m_continue = StepParts::button(u"continueWithout"_s, u"Continue without a microphone"_s, status);
    StepParts::addCentred(status, {m_authorized, m_denied, m_waiting, m_allow, m_continue});
    addItem(status);
    updateStatus();

    connect(m_allow, &QPushButton::clicked, this, &MicrophoneStepView::allowMicrophone);
    connect(m_openSettings, &QPushButton::clicked, this, &MicrophoneStepView::openSettings);
    connect(m_continue, &QPushButton::clicked, this, &MicrophoneStepView::continueWithout);
}

void MicrophoneStepView::showEvent(QShowEvent *event)
{
    PermissionStepView::showEvent(event);
    if (!m_isAuthorized) {
        // Watched whenever it is on screen, also after the window was hidden and shown again.
        look();
        if (!m_isAuthorized)
            startPolling();
    } else if (isFirstAppearance()) {
        // There already (reached by Back, or set up while an earlier step was shown): without a
        // report the wizard would wait here for ever.
        reportDoneOnAppearing();
    }
}

void MicrophoneStepView::allowMicrophone()
{
    m_requested = true;
    updateStatus();
    requestMicrophone();
}

QCoro::Task<void> MicrophoneStepView::requestMicrophone()
{
    const QPointer<MicrophoneStepView> self(this);
    bool authorized = false;
    try {
        authorized = co_await PermissionsManager::requestMicrophoneAccess();
    } catch (const std::exception &error) {
        Log::error(u"[Onboarding] Asking for the microphone failed: "_s + UserFacingError::describe(error));
    }
    // The step may have left the wizard meanwhile.
    if (self)
        requestAnswered(authorized);
}

void MicrophoneStepView::requestAnswered(bool authorized)
{
    m_server = PermissionsManager::microphoneState();
    if (authorized) {
        m_isAuthorized = true;
        stopPolling();
        updateStatus();
        Q_EMIT completed();
        return;
    }
    m_isDenied = true;
    updateStatus();
    startPolling();
}

void MicrophoneStepView::openSettings()
{
    m_noSettingsTool = !PermissionsManager::openMicrophoneSettings();
    updateStatus();
    startPolling();
}

void MicrophoneStepView::continueWithout()
{
    OnboardingManager::passStep(OnboardingStep::microphone);
    Log::info(u"[Onboarding] Continuing without a microphone"_s);
    Q_EMIT completed();
}

void MicrophoneStepView::pollTick()
{
    // A server that is not there is looked for again now, not at the connection's own pace.
    if (m_server.server == AudioServerState::Server::unreachable)
        PermissionsManager::recheckMicrophone();
    look();
    if (!m_isAuthorized)
        return;
    stopPolling();
    Q_EMIT completed();
}

void MicrophoneStepView::look()
{
    m_server = PermissionsManager::microphoneState();
    m_isAuthorized = m_server.hasMicrophone();
    if (isRefused(m_server))
        m_isDenied = true;
    updateStatus();
}

void MicrophoneStepView::updateStatus()
{
    showHeld(m_isAuthorized);
    // The keyboard goes with the status from part to part (Allow, the waiting note, the way to
    // the settings, else the note on what is wrong): Qt would hand it on to "Continue without a
    // microphone", which the next press would choose. The new parts show before the old ones hide.
    const QWidget *focused = window()->focusWidget();
    const bool keyboardHere =
        focused == m_allow || focused == m_waiting || focused == m_openSettings || focused == m_denied;
    const bool denied = !m_isAuthorized && m_isDenied;
    const bool waiting = !m_isAuthorized && !m_isDenied && m_requested;
    bool settingsHelp = false;
    if (denied) {
        const MicrophoneProblem problem = PermissionsManager::microphoneProblem(m_server);
        settingsHelp = problem.settingsHelp;
        m_deniedTitle->setText(problem.title);
        StepParts::setWrappedText(m_deniedText, problem.message);
        m_denied->setAccessibleName(problem.title);
        m_denied->setAccessibleDescription(problem.message);
        // Without a way to the settings the note is where the keyboard starts and returns, a Tab
        // stop of its own: else it would start on "Continue without a microphone", which one
        // press would choose.
        m_denied->setFocusPolicy(settingsHelp ? Qt::NoFocus : Qt::StrongFocus);
        m_denied->setVisible(true);
        if (settingsHelp)
            m_openSettings->setVisible(true);
    }
    m_authorized->setVisible(m_isAuthorized);
    if (waiting)
        m_waiting->setVisible(true);
    if (keyboardHere && waiting)
        m_waiting->setFocus(Qt::OtherFocusReason);
    else if (keyboardHere && denied)
        (settingsHelp ? static_cast<QWidget *>(m_openSettings) : m_denied)->setFocus(Qt::OtherFocusReason);
    if (denied) {
        m_openSettings->setVisible(settingsHelp);
        m_noSettingsToolText->setVisible(settingsHelp && m_noSettingsTool);
    }
    m_denied->setVisible(denied);
    m_waiting->setVisible(waiting);
    m_allow->setVisible(!m_isAuthorized && !m_isDenied && !m_requested);
    m_continue->setVisible(!m_isAuthorized);
}
