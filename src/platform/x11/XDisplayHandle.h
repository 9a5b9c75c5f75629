#pragma once

#include <memory>
#include <vector>

struct _XDisplay;

/// This process's own connection to the X server of $DISPLAY, closed on destruction.
/// X errors on it (a window that vanished) are counted instead of ending the process.
/// Main thread.
class XDisplayHandle
{
public:
    XDisplayHandle();
    ~XDisplayHandle();
    XDisplayHandle(const XDisplayHandle &) = delete;
    XDisplayHandle &operator=(const XDisplayHandle &) = delete;

    /// Null when no X server could be reached.
    _XDisplay *get() const { return m_display.get(); }
    explicit operator bool() const { return m_display != nullptr; }

    /// Waits for the server to handle every request sent so far; true when one of them
    /// failed since the last call.
    bool syncAndTakeError();

    /// The 32-bit items (at most `most`) of a window property of the given type; empty when
    /// the property is absent or of another type.
    std::vector<unsigned long> cardinalProperty(unsigned long window, const char *name, unsigned long type,
                                                long most = 1);

private:
    struct Closer
    {
        void operator()(_XDisplay *display) const;
    };
    std::unique_ptr<_XDisplay, Closer> m_display;
};
