#pragma once

#include <QProcess>
#include <QString>
#include <memory>

/// An X server of the test's own beside the test desktop (Xvfb on a free display number),
/// with openbox as its window manager and, on request, a tray host: a desktop whose tray can
/// be missing or come and go without disturbing the tests that share the test desktop.
/// Everything it started is stopped by its process when it is destroyed, newest first.
class PrivateDisplay
{
public:
    PrivateDisplay();
    ~PrivateDisplay();

    /// Starts the X server and the window manager; false when either did not come up.
    bool start();
    /// ":N"; empty before start().
    QString name() const { return m_name; }

    /// Starts a tray host (trayer) and waits until its window is there; it takes the tray
    /// selection as it starts.
    bool startTray();
    /// Stops the tray host, which gives the selection up.
    void stopTray();

    /// Runs an X client (xdotool, xprop, ...) on this display to its end; its exit code and,
    /// when asked, its output.
    int run(const QString &program, const QStringList &arguments, QString *output = nullptr) const;

private:
    std::unique_ptr<QProcess> startClient(const QString &program, const QStringList &arguments) const;

    QString m_name;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_windowManager;
    std::unique_ptr<QProcess> m_tray;
};
