#pragma once

#include <QString>
#include <QTemporaryDir>

/// A throw-away HOME with its own XDG folders and TMPDIR, set in the environment before the
/// QApplication exists, so a test never touches the user's files. The desktop's own
/// variables (DISPLAY, DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR, PULSE_SERVER) are kept.
/// A child process started with TestProcess inherits the parent's home.
class TempHome
{
public:
    TempHome();
    QString path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QString m_path;
};
