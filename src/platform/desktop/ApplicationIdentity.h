#pragma once

#include "platform/RunningApplication.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

/// Who plays a sound, as the sound server describes a stream or a client.
struct SoundOwner
{
    QString applicationId;   ///< application.id
    QString applicationName; ///< application.name
    QString processBinary;   ///< application.process.binary
    qint64 processId = 0;    ///< application.process.id, 0 when unknown

    bool operator==(const SoundOwner &) const = default;
};

/// Names the application behind a sound with the same ids the desktop's windows get, so a
/// stream can be matched to an application the user picked: the stream's application.id;
/// else the id of a top-level window of its process or of the nearest ancestor process that
/// has one (browsers and Electron apps play from a child process); else the process binary,
/// as "binary:name" when the application name names another program (a player or an
/// interpreter playing for it, so two of them are two applications); else the name.
class ApplicationIdentity
{
public:
    /// The parent of a process; 0 when unknown.
    using ParentOf = std::function<qint64(qint64 processId)>;

    /// `windows`: the applications of the desktop's top-level windows.
    explicit ApplicationIdentity(QList<RunningApplication> windows, ParentOf parentOf = parentProcess);

    /// None when the owner gives nothing to go by.
    std::optional<QString> identify(const SoundOwner &owner) const;
    /// The window application of the process or of its nearest ancestor that has one.
    std::optional<RunningApplication> windowApplicationOf(qint64 processId) const;

    /// Whether the application name is that of the program (compared by letters and digits,
    /// either containing the other: "ZOOM VoiceEngine" names zoom, "Firefox" firefox-esr).
    static bool namesProgram(const QString &applicationName, const QString &program);

    /// From /proc/<pid>/stat; 0 when the process is gone or unreadable.
    static qint64 parentProcess(qint64 processId);

private:
    QList<RunningApplication> m_windows;
    QHash<qint64, qsizetype> m_byProcess; ///< the first window of each process
    ParentOf m_parentOf;
};
