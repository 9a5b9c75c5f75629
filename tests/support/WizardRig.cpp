#include "WizardRig.h"

#include "AwaitTask.h"
#include "foundation/Settings.h"
#include "platform/Backends.h"
#include "services/KeychainService.h"
#include "ui/common/ButtonKeys.h"
#include "ui/onboarding/OnboardingView.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

WizardRig::WizardRig()
{
    Settings::initialize();
    // As the app does.
    ButtonKeys::install();
    install();
    reset();
}

WizardRig::~WizardRig()
{
    m_controller.reset();
    m_appStateManager.reset();
    Backends::reset();
}

void WizardRig::install()
{
    Backends::install({.hotkeySource = keySource,
                       .audioCapture = [controls = microphone] { return std::make_unique<FakeAudioCapture>(controls); },
                       .inputAccess = input,
                       .accessibilityStatus = accessibility,
                       .audioServerProbe = audio,
                       .settingsLauncher = launcher,
                       .clock = clock});
}

void WizardRig::reset()
{
    m_controller.reset();
    m_appStateManager.reset();
    Settings::store().clear();
    KeychainService::clearCache();
    secrets = std::make_shared<FakeSecretStore>();
    awaitTask(KeychainService::loadFromStore(secrets, 5s));
    input->available = true;
    accessibility->enabled = true;
    accessibility->accepting = true;
    audio->available = true;
    audio->current.reset();
    audio->rechecks = 0;
    launcher->opened.clear();
    launcher->installed = true;
    microphone->openError.reset();
    microphone->startError.reset();
    m_appStateManager = std::make_unique<AppStateManager>(&m_panel);
    m_controller = std::make_unique<MainWindowController>();
}

void WizardRig::storeKeys(const QString &openAIKey, const QString &chatKey)
{
    if (!openAIKey.isEmpty())
        KeychainService::saveOpenAIKey(openAIKey);
    if (!chatKey.isEmpty())
        KeychainService::saveAPIKey(chatKey);
}

void WizardRig::openWindow(std::optional<SidebarItem> page)
{
    m_controller->show(m_updater, *m_appStateManager, page);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

OnboardingView *WizardRig::wizard() const
{
    QWidget *shown = window();
    return shown ? shown->findChild<OnboardingView *>() : nullptr;
}

QString WizardRig::caption(OnboardingView *wizard)
{
    return wizard->findChild<QLabel *>(u"stepCaption"_s)->text();
}

QStringList WizardRig::bar(OnboardingView *wizard)
{
    QStringList buttons;
    for (const QString &name : {u"back"_s, u"skip"_s, u"next"_s, u"done"_s}) {
        const auto *button = wizard->findChild<QPushButton *>(name);
        if (button && button->isVisibleTo(wizard))
            buttons.append(button->isEnabled() ? name : name + u"-"_s);
    }
    return buttons;
}

QStringList WizardRig::recordingsLeft()
{
    return QDir(QDir::tempPath()).entryList({u"murmelquill_*.wav"_s}, QDir::Files);
}
