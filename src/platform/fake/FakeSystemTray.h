#pragma once

#include "platform/SystemTray.h"

/// A tray a test puts up and takes down.
class FakeSystemTray : public SystemTray
{
public:
    explicit FakeSystemTray(bool available = true) : m_available(available) {}

    bool isAvailable() const override { return m_available; }
    void setAvailable(bool available)
    {
        if (available == m_available)
            return;
        m_available = available;
        Q_EMIT availabilityChanged(available);
    }

private:
    bool m_available;
};
