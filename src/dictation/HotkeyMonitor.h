#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <bitset>
#include <functional>

class HotkeySource;
struct RawKeyEvent;
struct RawOtherPress;

/// Watches the hold-to-record key system-wide and reports its press and release, once each,
/// and whether another key or a pointer button went down while it was held (a shortcut).
/// One monitor per start: the owner stops it and makes a new one to restart. Main thread only;
/// every callback is queued to the main thread, never run inside the event delivery.
class HotkeyMonitor : public QObject
{
    Q_OBJECT
public:
    /// A monitor on the installed Backends' key source.
    explicit HotkeyMonitor(QObject *parent = nullptr);
    /// A monitor on `source` (not owned; must outlive the monitor's listening).
    explicit HotkeyMonitor(HotkeySource *source, QObject *parent = nullptr);
    /// Stops first.
    ~HotkeyMonitor() override;

    void setOnKeyDown(std::function<void()> callback) { m_onKeyDown = std::move(callback); }
    void setOnKeyUp(std::function<void()> callback) { m_onKeyUp = std::move(callback); }
    /// Receives a reason word: "accessibility" when keys cannot be watched.
    void setOnError(std::function<void(const QString &)> callback) { m_onError = std::move(callback); }
    /// Another key than a modifier, or a pointer button (the wheel included), went down while
    /// the key was held: the hold is a shortcut (Ctrl+C, Ctrl+click, Ctrl+scroll), not a
    /// dictation. At most once per hold, between its key-down and key-up; the app's own keys
    /// never count. `escape` tells Escape apart, which also cancels a recording.
    void setOnShortcut(std::function<void(bool escape)> callback) { m_onShortcut = std::move(callback); }
    /// The user pressed a key other than a modifier (Escape included) or a pointer button, at any
    /// time: a text caret may have moved. The app's own keys never count.
    void setOnInput(std::function<void()> callback) { m_onInput = std::move(callback); }

    /// Starts listening, or reports "accessibility" through onError. Called once per monitor.
    void start();
    /// Stops listening; safe when never started or already stopped. Reports no key-up.
    void stop();

    bool isListening() const { return m_listening; }
    bool isKeyDown() const { return m_isKeyDown; }

private:
    void handle(const RawKeyEvent &event);
    void handleOther(const RawOtherPress &event);
    void reportShortcut(bool escape);
    void queue(std::function<void()> *callback);

    QPointer<HotkeySource> m_source;
    bool m_listening = false;
    bool m_isKeyDown = false;
    /// The current hold was already reported as a shortcut.
    bool m_shortcutReported = false;
    /// Watched keys the user holds, by WatchedKey; raw releases can arrive twice.
    std::bitset<8> m_held;
    std::function<void()> m_onKeyDown;
    std::function<void()> m_onKeyUp;
    std::function<void(const QString &)> m_onError;
    std::function<void(bool)> m_onShortcut;
    std::function<void()> m_onInput;
};
