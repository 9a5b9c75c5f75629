#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

/// The installed applications' .desktop files, for naming the application behind a window.
/// Main thread.
class DesktopEntries
{
public:
    struct Identity
    {
        QString id;   ///< the desktop file id, or the WM_CLASS class in lower case
        QString name; ///< the localised Name, or the WM_CLASS class
    };

    static DesktopEntries &shared();

    /// The application for a window's WM_CLASS (instance and class): the .desktop file whose
    /// StartupWMClass is the class (or instance), else the one whose id is the class; else the
    /// class itself. None when both are empty.
    std::optional<Identity> identify(const QString &instance, const QString &windowClass);

    /// Scan these folders (each an "applications" folder) instead of the XDG ones. For tests.
    void setSearchFolders(const QStringList &folders);

private:
    struct Entry
    {
        QString id;
        QString name;
        QString startupWMClass;
        bool noDisplay = false;
    };
    void reloadIfStale();
    std::optional<Entry> parse(const QString &path, const QString &id) const;

    std::optional<QStringList> m_folders;
    QList<Entry> m_entries;
    QDateTime m_loadedAt;
};
