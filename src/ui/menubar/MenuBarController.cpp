#include "ui/menubar/MenuBarController.h"

#include "dictation/AppStateManager.h"
#include "foundation/FileLogger.h"
#include "foundation/NotificationCenter.h"
#include "foundation/SettingsKeys.h"
#include "models/RecordingState.h"
#include "platform/Backends.h"
#include "platform/SystemTray.h"
#include "polish/ModeManager.h"
#include "ui/common/SettingsWindow.h"
#include "ui/menubar/KeepsRunningNotice.h"
#include "ui/menubar/TrayIcon.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Menu texts treat "&" as a mnemonic marker; mode names and error messages are not ours.
QString literalMenuText(QString text)
{
    return text.replace(u'&', u"&&"_s);
}

QString statusText(const RecordingState &state)
{
    switch (state.kind) {
    case RecordingState::Kind::idle:
        return u"Idle"_s;
    case RecordingState::Kind::recording:
        return u"Recording…"_s;
    case RecordingState::Kind::transcribing:
        return u"Transcribing…"_s;
    case RecordingState::Kind::structuring:
        return u"Polishing…"_s;
    case RecordingState::Kind::injecting:
        return u"Injecting…"_s;
    case RecordingState::Kind::error:
        return u"Error: "_s + state.message;
    }
    return {};
}

} // namespace

MenuBarController::MenuBarController(AppStateManager &appStateManager, SettingsWindow &settingsWindow,
                                     UpdaterService &updaterService)
    : m_appStateManager(appStateManager), m_settingsWindow(settingsWindow), m_updaterService(updaterService),
      m_menu(std::make_unique<QMenu>()), m_statusItem(std::make_unique<QSystemTrayIcon>()),
      m_systemTray(Backends::installed()->systemTray)
{
    m_statusItem->setIcon(TrayIcon::idle());
    m_statusItem->setToolTip(u"Murmelquill"_s);
    // Its title in the window's menu bar; Alt+M opens it there.
    m_menu->setTitle(u"&Murmelquill"_s);
    rebuildMenu();
    m_statusItem->setContextMenu(m_menu.get());
    m_statusItem->show();
    if (!hasTray()) {
        Log::error(u"[MenuBarController] No system tray is available; the status icon cannot be shown"_s);
        m_settingsWindow.setAppMenu(m_menu.get());
    }
    connect(m_systemTray.get(), &SystemTray::availabilityChanged, this, &MenuBarController::trayAvailabilityChanged);
    // Queued: quitting closes the window too, and the loop ends before this runs.
    connect(&m_settingsWindow, &SettingsWindow::windowClosed, this, &MenuBarController::windowClosed,
            Qt::QueuedConnection);

    // Queued: each runs after the change has been stored, never inside the sender's own call
    // (a rebuild from inside a menu action would delete the action that is running).
    connect(&m_appStateManager, &AppStateManager::stateChanged, this, &MenuBarController::updateStatus,
            Qt::QueuedConnection);
    connect(
        &NotificationCenter::shared(), &NotificationCenter::openSettings, this,
        [this] { openMainWindow(SidebarItem::provider); }, Qt::QueuedConnection);
    ModeManager &modes = ModeManager::shared();
    connect(&modes, &ModeManager::modesChanged, this, &MenuBarController::rebuildMenu, Qt::QueuedConnection);
    connect(&modes, &ModeManager::selectedModeIdChanged, this, &MenuBarController::rebuildMenu, Qt::QueuedConnection);
}

MenuBarController::~MenuBarController() = default;

void MenuBarController::rebuildMenu()
{
    m_menu->clear();

    m_menu->addAction(u"Murmelquill"_s)->setEnabled(false);
    m_menu->addSeparator();

    const ModeManager &modeManager = ModeManager::shared();
    const QList<Mode> modes = modeManager.modes();
    const QUuid selected = modeManager.selectedModeId();
    // Plain check marks, not a radio group: the rebuild that follows every choice sets them.
    const auto addModes = [&](bool builtin) {
        for (const Mode &mode : modes) {
            if (mode.isBuiltin != builtin)
                continue;
            QAction *item = m_menu->addAction(literalMenuText(mode.icon + u' ' + mode.name));
            item->setData(QVariant::fromValue(mode.id));
            item->setCheckable(true);
            item->setChecked(mode.id == selected);
            connect(item, &QAction::triggered, this, [this, item] { selectMode(item); });
        }
    };
    addModes(true);
    if (std::any_of(modes.begin(), modes.end(), [](const Mode &mode) { return !mode.isBuiltin; })) {
        m_menu->addSeparator();
        addModes(false);
    }
    m_menu->addSeparator();

    m_statusLine = m_menu->addAction(u"Status: Idle"_s);
    m_statusLine->setEnabled(false);
    m_menu->addSeparator();

    QAction *open = m_menu->addAction(u"Open Murmelquill"_s);
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(open, &QAction::triggered, this, &MenuBarController::openMainWindowDefault);
    m_menu->addSeparator();

    QAction *quit = m_menu->addAction(u"Quit Murmelquill"_s);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, &MenuBarController::quitApp);

    // A rebuild in the middle of a dictation shows where it stands, not "Idle".
    updateStatus(m_appStateManager.state());
}

void MenuBarController::updateStatus(const RecordingState &state)
{
    if (m_statusLine)
        m_statusLine->setText(u"Status: "_s + literalMenuText(statusText(state)));
}

void MenuBarController::selectMode(QAction *item)
{
    if (!item)
        return;
    const QVariant id = item->data();
    if (id.metaType() != QMetaType::fromType<QUuid>())
        return;
    ModeManager::shared().selectMode(id.value<QUuid>());
}

void MenuBarController::openMainWindowDefault()
{
    openMainWindow(std::nullopt);
}

void MenuBarController::quitApp()
{
    QCoreApplication::quit();
}

void MenuBarController::openMainWindow(std::optional<SidebarItem> page)
{
    m_settingsWindow.show(m_updaterService, m_appStateManager, page);
}

bool MenuBarController::hasTray() const
{
    return m_systemTray->isAvailable();
}

void MenuBarController::trayAvailabilityChanged(bool available)
{
    if (available)
        Log::info(u"[MenuBarController] A system tray is available; the status icon is shown there"_s);
    else
        Log::error(u"[MenuBarController] No system tray is available; the status icon cannot be shown"_s);
    m_settingsWindow.setAppMenu(available ? nullptr : m_menu.get());
}

void MenuBarController::windowClosed()
{
    const QWidget *window = m_settingsWindow.window();
    if (hasTray() || (window && window->isVisible()) || Settings::get(SettingsKeys::windowCloseNoticeShown))
        return;
    Settings::set(SettingsKeys::windowCloseNoticeShown, true);
    KeepsRunningNotice::show([this] { quitApp(); });
}
