#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class HotkeySource;
struct RawKeyEvent;

/// Reports presses of Escape anywhere on the desktop while started, from the same raw key
/// stream as the hotkey monitor. Listen-only: Escape still reaches the focused application.
/// Main thread only; the callback is queued to the main thread and not run after stop().
class EscapeMonitor : public QObject
{
    Q_OBJECT
public:
    explicit EscapeMonitor(QObject *parent = nullptr);
    /// A monitor on `source` (not owned).
    explicit EscapeMonitor(HotkeySource *source, QObject *parent = nullptr);
    ~EscapeMonitor() override;

    void setOnEscape(std::function<void()> callback) { m_onEscape = std::move(callback); }

    /// False when the key stream cannot be opened (no display).
    bool start();
    /// Safe in any state.
    void stop();
    bool isRunning() const { return m_running; }

private:
    void handle(const RawKeyEvent &event);

    QPointer<HotkeySource> m_source;
    bool m_running = false;
    std::function<void()> m_onEscape;
};
