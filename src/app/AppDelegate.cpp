#include "app/AppDelegate.h"

#include "foundation/FileLogger.h"
#include "meeting/MeetingSessionManager.h"
#include "services/CrashReportService.h"
#include "services/KeychainService.h"
#include "services/OnboardingManager.h"
#include "services/PermissionsManager.h"
#include "services/RetiredModelMigration.h"
#include "speech/WhisperModelManager.h"
#include "ui/menubar/MenuBarController.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

QCoro::Task<void> autoLoadModel()
{
    try {
        co_await WhisperModelManager::shared().autoLoadIfNeeded();
    } catch (...) {
        // Its failures are its own business; it reports them itself.
    }
}

QCoro::Task<void> offerSetup(AppDelegate *delegate)
{
    try {
        co_await QCoro::sleepFor(500ms);
        co_await PermissionsManager::checkAccessibility();
        if (!OnboardingManager::neededSteps().isEmpty())
            delegate->mainWindowController().show(delegate->updaterService(), delegate->appStateManager());
    } catch (const std::exception &error) {
        Log::error(u"[Murmelquill] Setup check failed: "_s + QString::fromUtf8(error.what()));
    } catch (...) {
        Log::error(u"[Murmelquill] Setup check failed"_s);
    }
}

} // namespace

AppDelegate::AppDelegate() : m_appStateManager(&m_recordingPanel) {}

AppDelegate::~AppDelegate()
{
    // The menu refers to the other three; it goes first.
    m_menuBarController.reset();
}

void AppDelegate::applicationDidFinishLaunching()
{
    CrashReportService::configure();
    KeychainService::migrateIfNeeded();
    RetiredModelMigration::run(QDate::currentDate());
    m_menuBarController =
        std::make_unique<MenuBarController>(m_appStateManager, m_mainWindowController, m_updaterService);
    // Without a tray nothing else on screen could reach the app: the window is its face.
    if (!m_menuBarController->hasTray())
        m_mainWindowController.show(m_updaterService, m_appStateManager);
    m_appStateManager.start();
    // Both tasks start once this function has returned to the event loop.
    QTimer::singleShot(0, this, [] { autoLoadModel(); });
    QTimer::singleShot(0, this, [this] { offerSetup(this); });
    Log::info(u"[Murmelquill] App launched — all systems go"_s);
}

bool AppDelegate::applicationShouldTerminate()
{
    if (m_endingMeetingForQuit)
        return false;
    const MeetingState state = m_mainWindowController.meetingSessionManager().state();
    if (state != MeetingState::recording && state != MeetingState::paused && state != MeetingState::summarizing)
        return true;
    m_endingMeetingForQuit = true;
    endMeetingThenQuit();
    return false;
}

QCoro::Task<void> AppDelegate::endMeetingThenQuit()
{
    Log::info(u"[Murmelquill] Ending the meeting before quitting"_s);
    const bool ended = co_await m_mainWindowController.meetingSessionManager().finishMeeting(meetingEndLimit);
    if (!ended)
        Log::error(u"[Murmelquill] The meeting did not finish in time; quitting without its minutes"_s);
    m_endingMeetingForQuit = false;
    // Past the limit the meeting may still be summarizing; the quit goes through regardless.
    m_quitAllowed = true;
    QCoreApplication::quit();
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance() && !m_quitAllowed &&
        !applicationShouldTerminate()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::applicationWillTerminate()
{
    m_appStateManager.stop();
    Log::info(u"[Murmelquill] App terminating"_s);
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    // Opening an app again activates it, which brings its open window to the front; here
    // nothing does that for us, so a window behind others or minimised is raised too.
    const QWidget *window = m_mainWindowController.window();
    if (!hasVisibleWindows || (window && window->isVisible()))
        m_mainWindowController.show(m_updaterService, m_appStateManager);
    return true;
}
