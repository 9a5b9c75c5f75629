#include "ui/main/MainWindowController.h"

#include "meeting/MeetingSessionManager.h"
#include "services/OnboardingManager.h"
#include "ui/main/MainView.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

using namespace Qt::StringLiterals;

MainWindowController::MainWindowController() : m_meetingSessionManager(std::make_unique<MeetingSessionManager>()) {}
MainWindowController::~MainWindowController() = default;

void MainWindowController::show(UpdaterService &updaterService, AppStateManager &appStateManager,
                                std::optional<SidebarItem> page)
{
    if (m_window) {
        if (page)
            setRootView(updaterService, appStateManager, *page);
        bringToFront();
        return;
    }
    m_window = std::make_unique<QWidget>();
    m_window->setObjectName(u"settingsWindow"_s);
    m_window->setWindowTitle(u"Murmelquill"_s);
    m_window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                             Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    m_host = new QVBoxLayout(m_window.get());
    m_host->setContentsMargins(0, 0, 0, 0);
    applyAppMenu();
    setRootView(updaterService, appStateManager, page.value_or(SidebarItem::modes));
    m_window->setMinimumSize(700, 500);
    QRect content(0, 0, 800, 600);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        content.moveCenter(screen->availableGeometry().center());
    m_window->setGeometry(content);
    m_window->installEventFilter(this);
    bringToFront();
}

void MainWindowController::setRootView(UpdaterService &updaterService, AppStateManager &appStateManager,
                                       SidebarItem page)
{
    const QList<OnboardingStep> steps = OnboardingManager::neededSteps();
    auto *view = new MainView(updaterService, appStateManager, *m_meetingSessionManager, steps, page, m_window.get());
    if (m_mainView) {
        m_host->removeWidget(m_mainView);
        m_mainView->deleteLater();
    }
    m_mainView = view;
    m_host->addWidget(view);
}

void MainWindowController::bringToFront()
{
    m_window->show();
    m_window->setWindowState((m_window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    m_window->raise();
    m_window->activateWindow();
}

void MainWindowController::windowWillClose()
{
    // The meeting lives on its page; without the window nobody could end it.
    const MeetingState state = m_meetingSessionManager->state();
    if (state == MeetingState::recording || state == MeetingState::paused)
        m_meetingSessionManager->endMeeting();
}

void MainWindowController::setAppMenu(QMenu *menu)
{
    m_appMenu = menu;
    applyAppMenu();
}

void MainWindowController::applyAppMenu()
{
    if (!m_host)
        return;
    if (!m_appMenu) {
        // Its actions' shortcuts go with it.
        delete m_menuBar;
        m_menuBar = nullptr;
        m_host->setMenuBar(nullptr);
        return;
    }
    if (!m_menuBar) {
        m_menuBar = new QMenuBar(m_window.get());
        m_menuBar->setObjectName(u"appMenuBar"_s);
        m_host->setMenuBar(m_menuBar);
    }
    m_menuBar->clear();
    m_menuBar->addMenu(m_appMenu);
}

bool MainWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // A closed window is only hidden (no WA_DeleteOnClose) and reused by the next show.
    if (watched == m_window.get() && event->type() == QEvent::Close) {
        windowWillClose();
        Q_EMIT windowClosed();
    }
    return QObject::eventFilter(watched, event);
}
