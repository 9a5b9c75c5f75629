#pragma once

#include <QObject>

/// Whether the desktop offers a system tray for the status icon, followed while trays come
/// and go (a panel restarts, an extension is switched off). Main thread; the signal is emitted
/// on the main thread, once per change.
class SystemTray : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isAvailable() const = 0;

Q_SIGNALS:
    void availabilityChanged(bool available);
};
