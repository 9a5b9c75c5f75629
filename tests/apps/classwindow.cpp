// A window with a chosen WM_CLASS, posing as an application to the desktop:
//   mq_classwindow <instance> <class> [title]
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    // Qt's X11 plugin names the window's instance after RESOURCE_NAME and its class after the
    // application name.
    qputenv("RESOURCE_NAME", argv[1]);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLocal8Bit(argv[2]));
    QWidget window;
    window.setWindowTitle(argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString::fromLocal8Bit(argv[2]));
    window.resize(240, 120);
    window.show();
    return app.exec();
}
