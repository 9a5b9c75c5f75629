#pragma once

#include <QString>
#include <QStringList>

/// Starts the desktop's own settings tool on one of its panels. Main thread.
class SettingsLauncher
{
public:
    enum class Panel { accessibility, sound };

    /// A program and its fixed arguments.
    struct Command
    {
        QString program;
        QStringList arguments;
        bool operator==(const Command &) const = default;
    };

    virtual ~SettingsLauncher() = default;
    /// Starts the tool detached; false when none is installed or it could not start.
    virtual bool open(Panel panel) = 0;
};
