#include "services/AppStateManager.h"

#include "core/NotificationCenter.h"

AppStateManager::AppStateManager(QObject *parent) : QObject(parent) {}

void AppStateManager::start()
{
    if (!m_hotkeyChangedObserver)
        m_hotkeyChangedObserver = connect(&NotificationCenter::shared(), &NotificationCenter::hotkeyChanged, this,
                                          &AppStateManager::restartHotkeyMonitor);
}

void AppStateManager::stop()
{
    disconnect(m_hotkeyChangedObserver);
    m_hotkeyChangedObserver = {};
}

void AppStateManager::restartHotkeyMonitor() {}
