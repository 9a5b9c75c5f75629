#pragma once

#include "dictation/AppStateManager.h"
#include "platform/fake/FakeAccessibilityStatus.h"
#include "platform/fake/FakeAudioCapture.h"
#include "platform/fake/FakeAudioServerProbe.h"
#include "platform/fake/FakeHotkeySource.h"
#include "platform/fake/FakeInputAccess.h"
#include "platform/fake/FakeMonotonicClock.h"
#include "platform/fake/FakeSecretStore.h"
#include "platform/fake/FakeSettingsLauncher.h"
#include "services/UpdaterService.h"
#include "ui/main/MainWindowController.h"
#include "ui/recordingpanel/RecordingPanelController.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class OnboardingView;

/// The settings window with the setup wizard over it, on fake platform services: key store,
/// accessibility, sound server, settings tool, key source, microphone and clock. The fakes
/// start as a desktop where everything is in place; a test takes away what it needs missing.
class WizardRig
{
public:
    WizardRig();
    ~WizardRig();

    /// Empty settings and key store, every fake back to "in place".
    void reset();
    /// Stores keys through the key store (an empty text stores nothing).
    void storeKeys(const QString &openAIKey, const QString &chatKey);

    /// Opens the settings window as the app does (the wizard over it while steps are open).
    void openWindow(std::optional<SidebarItem> page = std::nullopt);
    QWidget *window() const { return m_controller->window(); }
    MainWindowController &controller() { return *m_controller; }
    AppStateManager &appStateManager() { return *m_appStateManager; }
    /// The wizard in the window, or nothing.
    OnboardingView *wizard() const;

    /// "Step i of n".
    static QString caption(OnboardingView *wizard);
    /// The bar's buttons on screen, left to right, a "-" after a disabled one ("back", "next-").
    static QStringList bar(OnboardingView *wizard);
    /// The temporary recordings left in the temporary folder.
    static QStringList recordingsLeft();

    std::shared_ptr<FakeInputAccess> input = std::make_shared<FakeInputAccess>();
    std::shared_ptr<FakeAccessibilityStatus> accessibility = std::make_shared<FakeAccessibilityStatus>();
    std::shared_ptr<FakeAudioServerProbe> audio = std::make_shared<FakeAudioServerProbe>();
    std::shared_ptr<FakeSettingsLauncher> launcher = std::make_shared<FakeSettingsLauncher>();
    std::shared_ptr<FakeHotkeySource> keySource = std::make_shared<FakeHotkeySource>();
    std::shared_ptr<FakeMonotonicClock> clock = std::make_shared<FakeMonotonicClock>();
    std::shared_ptr<FakeAudioCapture::Controls> microphone = std::make_shared<FakeAudioCapture::Controls>();
    std::shared_ptr<FakeSecretStore> secrets;

private:
    void install();

    UpdaterService m_updater;
    RecordingPanelController m_panel;
    std::unique_ptr<AppStateManager> m_appStateManager;
    std::unique_ptr<MainWindowController> m_controller;
};
