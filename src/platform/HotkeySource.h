#pragma once

#include <QObject>
#include <QString>

/// The keys the dictation watches. Every other key is dropped by the source at once.
enum class WatchedKey { controlLeft, controlRight, altLeft, altRight, superLeft, superRight, escape };

/// One raw press or release of a watched key, system-wide.
struct RawKeyEvent
{
    WatchedKey key;
    bool press;
    /// Sent through XTest by this process (the text injection's keys): never a user's key.
    bool sentByThisProcess = false;
};

/// A press of any other key that is not a modifier, or of a pointer button (the wheel's steps
/// are buttons 4 to 7): what turns a held hotkey into a shortcut. Which key or button it was is
/// not passed on.
struct RawOtherPress
{
    enum class Kind { key, button };
    Kind kind = Kind::key;
    /// As for RawKeyEvent: a key this process sent itself (a copy or paste of its own).
    bool sentByThisProcess = false;
};

/// The system-wide stream of raw key events of the watched keys, and of presses of the other
/// keys and the pointer buttons, listen-only: the focused application still gets every key and
/// click. One stream per process serves the hotkey monitor and the Escape monitor; it is open
/// while at least one of them holds it. Main thread only; events are emitted on the main thread.
class HotkeySource : public QObject
{
    Q_OBJECT
public:
    enum class OpenResult {
        opened,
        noDisplay,  ///< no X display can be reached
        noListener, ///< the display cannot deliver raw key events (no XInput2, selection refused)
    };

    explicit HotkeySource(QObject *parent = nullptr);
    ~HotkeySource() override;

    /// Registers one more holder and opens the stream for the first. On failure nothing is held.
    OpenResult acquire();
    /// Releases one holder; the stream closes with the last. Extra calls are ignored.
    void release();
    bool isOpen() const { return m_holders > 0; }

Q_SIGNALS:
    void keyEvent(const RawKeyEvent &event);
    /// Modifiers outside WatchedKey (Shift, Caps Lock, AltGr, ...) and releases are never reported.
    void otherPress(const RawOtherPress &event);

protected:
    virtual OpenResult open() = 0;
    virtual void close() = 0;

private:
    int m_holders = 0;
};

Q_DECLARE_METATYPE(RawKeyEvent)
Q_DECLARE_METATYPE(RawOtherPress)
