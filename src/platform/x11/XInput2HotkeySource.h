#pragma once

#include "platform/HotkeySource.h"

#include <QList>
#include <memory>

class QSocketNotifier;

/// Raw key and button events of the whole X11 desktop through XInput2, on a connection of its
/// own read on the main thread. Listen-only: nothing is grabbed or consumed. A key outside
/// WatchedKey becomes at once a bare "other key pressed" (modifiers and releases not even
/// that), so no other key is ever kept. Events from an XTEST device that this process sent
/// (the SyntheticKeyLedger) are marked; other programs' synthetic keys count as real.
class XInput2HotkeySource : public HotkeySource
{
    Q_OBJECT
public:
    explicit XInput2HotkeySource(QObject *parent = nullptr);
    ~XInput2HotkeySource() override;

protected:
    OpenResult open() override;
    void close() override;

private:
    void readEvents();

    struct Connection;
    std::unique_ptr<Connection> m_connection;
    QSocketNotifier *m_notifier = nullptr;
};
