#include "ui/onboarding/steps/MicrophoneStepView.h"

#include "foundation/FileLogger.h"
#include "foundation/UserFacingError.h"
#include "services/PermissionsManager.h"
#include "ui/main/pages/PageStyle.h"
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
      m_isAuthorized(PermissionsManager::isMicrophoneAuthorized()),
      m_isDenied(isRefused(PermissionsManager::microphoneState()))
{
    QWidget *status = StepParts::column(u"status"_s, 0, this);
    m_authorized = StepParts::successLabel(u"authorized"_s, u"Microphone Enabled"_s, status);

    m_denied = StepParts::column(u"denied"_s, 8, status);
    auto *deniedText = new QLabel(
        u"Microphone access was previously denied. Please enable it in your desktop's settings."_s, m_denied);
    deniedText->setObjectName(u"deniedText"_s);
    PageStyle::makeCaption(deniedText);
    deniedText->setAlignment(Qt::AlignCenter);
    StepParts::wrapAt(deniedText, 320);
    auto *openSettings = StepParts::prominentButton(u"openSettings"_s, u"Open your desktop's settings"_s, m_denied);
    StepParts::addCentred(m_denied, {deniedText, openSettings});

    m_waiting = StepParts::waitingColumn(u"waiting"_s, u"Waiting for permission..."_s, status);
    m_allow = StepParts::prominentButton(u"allowMicrophone"_s, u"Allow Microphone"_s, status);
    StepParts::addCentred(status, {m_authorized, m_denied, m_waiting, m_allow});
    addItem(status);
    updateStatus();

    connect(m_allow, &QPushButton::clicked, this, &MicrophoneStepView::allowMicrophone);
    connect(openSettings, &QPushButton::clicked, this, &MicrophoneStepView::openSettings);
}

void MicrophoneStepView::showEvent(QShowEvent *event)
{
    PermissionStepView::showEvent(event);
    // There already (reached by Back, or set up while an earlier step was shown): without a
    // report the wizard would wait here for ever.
    if (m_isAuthorized && isFirstAppearance())
        QTimer::singleShot(0, this, &MicrophoneStepView::completed);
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
    if (authorized) {
        m_isAuthorized = true;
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
    PermissionsManager::openMicrophoneSettings();
    startPolling();
}

void MicrophoneStepView::pollTick()
{
    if (!PermissionsManager::isMicrophoneAuthorized())
        return;
    stopPolling();
    m_isAuthorized = true;
    updateStatus();
    Q_EMIT completed();
}

void MicrophoneStepView::updateStatus()
{
    showHeld(m_isAuthorized);
    m_authorized->setVisible(m_isAuthorized);
    m_denied->setVisible(!m_isAuthorized && m_isDenied);
    m_waiting->setVisible(!m_isAuthorized && !m_isDenied && m_requested);
    m_allow->setVisible(!m_isAuthorized && !m_isDenied && !m_requested);
}
