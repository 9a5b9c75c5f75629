#include "ui/menubar/MenuBarController.h"

#include "core/FileLogger.h"
#include "ui/menubar/TrayIcon.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

using namespace Qt::StringLiterals;

MenuBarController::MenuBarController(AppStateManager &appStateManager, MainWindowController &mainWindowController,
                                     UpdaterService &updaterService)
    : m_appStateManager(appStateManager), m_mainWindowController(mainWindowController),
      m_updaterService(updaterService), m_menu(std::make_unique<QMenu>()),
      m_statusItem(std::make_unique<QSystemTrayIcon>())
{
    m_menu->addAction(u"Murmelquill"_s)->setEnabled(false);
    m_menu->addSeparator();
    QAction *quit = m_menu->addAction(u"Quit"_s);
    quit->setShortcut(QKeySequence(u"Ctrl+Q"_s));
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    m_statusItem->setIcon(TrayIcon::idle());
    m_statusItem->setToolTip(u"Murmelquill"_s);
    m_statusItem->setContextMenu(m_menu.get());
    m_statusItem->show();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        Log::error(u"[MenuBarController] No system tray is available; the status icon cannot be shown"_s);
}

MenuBarController::~MenuBarController() = default;
