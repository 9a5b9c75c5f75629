#pragma once

#include "models/RecordingState.h"

#include <QMetaObject>
#include <QObject>

/// The dictation state manager. For now it only owns the hotkey-changed observer; the
/// dictation itself comes later. Main thread.
class AppStateManager : public QObject
{
    Q_OBJECT
public:
    explicit AppStateManager(QObject *parent = nullptr);

    /// Hotkey callbacks, the key watch when accessibility is granted, the hotkey-changed observer.
    void start();
    /// Stops the key watch and removes the hotkey-changed observer.
    void stop();
    /// Replaces the key watch with a new one and starts it.
    void restartHotkeyMonitor();

    RecordingState state() const { return m_state; }

Q_SIGNALS:
    void stateChanged(const RecordingState &state);

private:
    QMetaObject::Connection m_hotkeyChangedObserver;
    RecordingState m_state;
};
