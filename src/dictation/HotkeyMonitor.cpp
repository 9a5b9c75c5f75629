#include "dictation/HotkeyMonitor.h"

#include "dictation/HotkeyChoice.h"
#include "foundation/FileLogger.h"
#include "platform/Backends.h"
#include "platform/HotkeySource.h"

using namespace Qt::StringLiterals;

HotkeyMonitor::HotkeyMonitor(QObject *parent) : HotkeyMonitor(Backends::installed()->hotkeySource.get(), parent) {}

HotkeyMonitor::HotkeyMonitor(HotkeySource *source, QObject *parent) : QObject(parent), m_source(source) {}

HotkeyMonitor::~HotkeyMonitor()
{
    stop();
}

void HotkeyMonitor::start()
{
    if (m_listening)
        return;
    const auto result = m_source ? m_source->acquire() : HotkeySource::OpenResult::noDisplay;
    if (result != HotkeySource::OpenResult::opened) {
        if (result == HotkeySource::OpenResult::noDisplay)
            Log::error(u"[HotkeyMonitor] Accessibility not granted"_s);
        else
            Log::error(u"[HotkeyMonitor] Failed to start the XInput2 key watch — is Accessibility enabled?"_s);
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_onError)
                    m_onError(u"accessibility"_s);
            },
            Qt::QueuedConnection);
        return;
    }
    m_listening = true;
    connect(m_source, &HotkeySource::keyEvent, this, &HotkeyMonitor::handle);
    connect(m_source, &HotkeySource::otherPress, this, &HotkeyMonitor::handleOther);
    Log::info(u"[HotkeyMonitor] Started listening for "_s + HotkeyChoice::current().label());
}

void HotkeyMonitor::stop()
{
    if (m_listening) {
        m_listening = false;
        if (m_source) {
            disconnect(m_source, &HotkeySource::keyEvent, this, &HotkeyMonitor::handle);
            disconnect(m_source, &HotkeySource::otherPress, this, &HotkeyMonitor::handleOther);
            m_source->release();
        }
    }
    m_held.reset();
    m_isKeyDown = false;
    m_shortcutReported = false;
    Log::info(u"[HotkeyMonitor] Stopped"_s);
}

void HotkeyMonitor::handle(const RawKeyEvent &event)
{
    // The app's own keys (pastes, modifier releases around them) never start or end a dictation;
    // they leave the user's held state as it was.
    if (!m_listening || event.sentByThisProcess)
        return;
    if (event.key == WatchedKey::escape) {
        if (event.press) {
            queue(&m_onInput);
            reportShortcut(true);
        }
        return;
    }
    // Other modifiers only change what a later key means: pressed or released, never a shortcut.
    m_held.set(std::size_t(event.key), event.press);

    const HotkeyChoice choice = HotkeyChoice::current();
    bool pressed = false;
    for (std::size_t i = 0; i < m_held.size(); ++i) {
        if (m_held.test(i) && choice.covers(WatchedKey(i)))
            pressed = true;
    }
    if (pressed && !m_isKeyDown) {
        m_isKeyDown = true;
        m_shortcutReported = false;
        queue(&m_onKeyDown);
    } else if (!pressed && m_isKeyDown) {
        m_isKeyDown = false;
        queue(&m_onKeyUp);
    }
}

void HotkeyMonitor::handleOther(const RawOtherPress &event)
{
    if (!m_listening || event.sentByThisProcess)
        return;
    queue(&m_onInput);
    reportShortcut(false);
}

void HotkeyMonitor::reportShortcut(bool escape)
{
    if (!m_isKeyDown || m_shortcutReported)
        return;
    m_shortcutReported = true;
    QMetaObject::invokeMethod(
        this,
        [this, escape] {
            if (m_onShortcut)
                m_onShortcut(escape);
        },
        Qt::QueuedConnection);
}

void HotkeyMonitor::queue(std::function<void()> *callback)
{
    // Read the slot at delivery: a callback set or cleared meanwhile is the one that counts.
    QMetaObject::invokeMethod(
        this,
        [callback] {
            if (*callback)
                (*callback)();
        },
        Qt::QueuedConnection);
}
