#include "app/Application.h"

#include "app/AppDelegate.h"
#include "app/PlatformBackends.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "dictation/AudioRecorder.h"
#include "foundation/FileLogger.h"
#include "foundation/Settings.h"
#include "meeting/MeetingAudioFiles.h"
#include "platform/Backends.h"
#include "platform/SecretStore.h"
#include "services/KeychainService.h"
#include "services/PermissionsManager.h"
#include "ui/common/ButtonKeys.h"
#include "ui/common/ComboBoxAccessible.h"
#include "ui/main/ControlEdgeStyle.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr auto keyLoadTimeout = 5s;

bool hasVisibleWindows()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(), [](const QWidget *widget) {
        const Qt::WindowType type = widget->windowType();
        // The tray icon is drawn in a widget of its own; it is not one of the app's windows.
        const bool trayIcon = QLatin1String(widget->metaObject()->className()).startsWith("QSystemTrayIcon"_L1);
        return widget->isVisible() && type != Qt::Popup && type != Qt::ToolTip && !trayIcon;
    });
}

QCoro::Task<void> finishLaunching(AppDelegate *delegate, std::shared_ptr<SecretStore> store)
{
    try {
        co_await KeychainService::loadFromStore(std::move(store), keyLoadTimeout);
    } catch (...) {
        Log::error(u"[Murmelquill] Loading the API keys failed; they are kept in memory for this session"_s);
    }
    // The key watch starts with the launch only when accessibility is on: the bus is asked
    // here, without blocking the thread, so the launch reads a fresh answer.
    co_await PermissionsManager::checkAccessibility();
    delegate->applicationDidFinishLaunching();
}

} // namespace

namespace Application {

int run(int argc, char **argv)
{
    // Over shared memory every flush of a window waits for the X server's completion event.
    // The recording panel flushes about 30 times a second, a few kilobytes each time: those
    // round trips cost the app more CPU than sending the pixels, and they delay the hotkey's
    // events behind them. The user's own setting wins.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    // Under the GTK platform theme (a dark GNOME desktop) GTK registers the process with the
    // accessibility bus a second time, as an application without windows, beside Qt's own:
    // screen readers then meet two Murmelquills, one of them empty. The app shows no GTK
    // widgets or dialogs. The user's own setting wins.
    if (!qEnvironmentVariableIsSet("NO_AT_BRIDGE"))
        qputenv("NO_AT_BRIDGE", "1");
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Murmelquill"_s);
    QApplication::setApplicationVersion(QStringLiteral(MQ_VERSION));
    QApplication::setDesktopFileName(u"murmelquill"_s);
    QApplication::setQuitOnLastWindowClosed(false);
    // Controls keep a visible edge in dark palettes too.
    QApplication::setStyle(new ControlEdgeStyle);
    // Drop-downs are read by their labels.
    ComboBoxAccessible::install();
    // Space, Return and Enter press the focused button once per press, in every window.
    ButtonKeys::install();

    SingleInstance instance;
    if (!instance.claim()) {
        if (instance.askRunningInstanceToReopen())
            return 0;
        std::fputs("Murmelquill is already running but did not answer.\n", stderr);
        return 1;
    }
    // No other instance can be recording now: what is left was left by a kill or a crash.
    if (instance.isGuarded()) {
        AudioRecorder::removeLeftoverRecordings();
        MeetingAudioFiles::recoverLeftovers();
        Settings::removeLeftoverLock();
    }

    Settings::initialize();
    // Backends first: the delegate's objects pick theirs up when they are created.
    Backends::install(PlatformBackends::create());
    const std::shared_ptr<SecretStore> store = Backends::installed()->secretStore;
    // The delegate and all it owns live until the process ends; none of it is torn down after
    // "App terminating", so that line stays the last the app writes.
    auto *delegate = new AppDelegate;
    QObject::connect(&instance, &SingleInstance::reopenRequested, delegate,
                     [delegate] { delegate->applicationShouldHandleReopen(hasVisibleWindows()); });

    // Every way of quitting (menu, signals, session end) passes the delegate first, so that a
    // running meeting ends with its minutes.
    app.installEventFilter(delegate);
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &app, &QCoreApplication::quit);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, delegate,
                     [delegate] { delegate->applicationWillTerminate(); });

    QTimer::singleShot(0, delegate, [delegate, store] { finishLaunching(delegate, store); });
    return app.exec();
}

} // namespace Application
