#include "dictation/EscapeMonitor.h"

#include "platform/Backends.h"
#include "platform/HotkeySource.h"

EscapeMonitor::EscapeMonitor(QObject *parent) : EscapeMonitor(Backends::installed()->hotkeySource.get(), parent) {}

EscapeMonitor::EscapeMonitor(HotkeySource *source, QObject *parent) : QObject(parent), m_source(source) {}

EscapeMonitor::~EscapeMonitor()
{
    stop();
}

bool EscapeMonitor::start()
{
    if (m_running)
        return true;
    if (!m_source || m_source->acquire() != HotkeySource::OpenResult::opened)
        return false;
    m_running = true;
    connect(m_source, &HotkeySource::keyEvent, this, &EscapeMonitor::handle);
    return true;
}

void EscapeMonitor::stop()
{
    if (!m_running)
        return;
    m_running = false;
    if (m_source) {
        disconnect(m_source, &HotkeySource::keyEvent, this, &EscapeMonitor::handle);
        m_source->release();
    }
}

void EscapeMonitor::handle(const RawKeyEvent &event)
{
    if (event.key != WatchedKey::escape || !event.press || event.sentByThisProcess)
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_running && m_onEscape)
                m_onEscape();
        },
        Qt::QueuedConnection);
}
