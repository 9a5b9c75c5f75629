#pragma once

#include <QObject>
#include <QString>

/// The app-wide in-process notifications, one signal each. Post and observe on the main thread.
class NotificationCenter : public QObject
{
    Q_OBJECT
public:
    static inline const QString hotkeyChangedName = QStringLiteral("com.tobrelin.Murmelquill.hotkeyChanged");
    static inline const QString openSettingsName = QStringLiteral("com.tobrelin.Murmelquill.openSettings");

    static NotificationCenter &shared();

    void postHotkeyChanged() { Q_EMIT hotkeyChanged(); }
    void postOpenSettings() { Q_EMIT openSettings(); }

Q_SIGNALS:
    /// "hotkey" was stored; observers re-create the hotkey monitor.
    void hotkeyChanged();
    /// A panel action asks for the settings window on its provider page.
    void openSettings();

private:
    NotificationCenter() = default;
};
