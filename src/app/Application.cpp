#include "app/Application.h"

#include "app/TextInjectionPlatform.h"

#include "core/FileLogger.h"
#include "core/Settings.h"

#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

using namespace Qt::StringLiterals;

namespace Application {

int run(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Murmelquill"_s);
    QApplication::setApplicationVersion(QStringLiteral(MQ_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);
    Settings::initialize();
    TextInjectionPlatform::install();

    QSystemTrayIcon tray;
    QMenu menu;
    menu.addAction(u"Murmelquill"_s)->setEnabled(false);
    menu.addSeparator();
    QObject::connect(menu.addAction(u"Quit"_s), &QAction::triggered, &app, &QApplication::quit);
    tray.setContextMenu(&menu);
    tray.setIcon(QApplication::style()->standardIcon(QStyle::SP_MediaVolume));
    tray.show();

    Log::info(u"[Murmelquill] App launched — all systems go"_s);
    const int status = app.exec();
    Log::info(u"[Murmelquill] App terminating"_s);
    return status;
}

} // namespace Application
