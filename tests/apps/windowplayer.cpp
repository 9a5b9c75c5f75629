// An application that shows a window and plays from a child process, as browsers and
// Electron apps do:  mq_windowplayer <paplay arguments...>
// The player ends with the application.
#include <QApplication>
#include <QProcess>
#include <QWidget>

#include <csignal>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(u"mq windowplayer"_s);
    window.resize(240, 120);
    window.show();

    QProcess player;
    player.setProcessChannelMode(QProcess::ForwardedChannels);
    player.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    player.start(u"paplay"_s, app.arguments().mid(1));
    return app.exec();
}
