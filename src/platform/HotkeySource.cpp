#include "platform/HotkeySource.h"

#include <QPointer>

namespace {

/// Stands in when no backend was installed: there is no display to watch.
class NullHotkeySource final : public HotkeySource
{
protected:
    OpenResult open() override { return OpenResult::noDisplay; }
    void close() override {}
};

QPointer<HotkeySource> &installed()
{
    static QPointer<HotkeySource> source;
    return source;
}

} // namespace

HotkeySource::HotkeySource(QObject *parent) : QObject(parent) {}

HotkeySource::~HotkeySource() = default;

HotkeySource::OpenResult HotkeySource::acquire()
{
    if (m_holders == 0) {
        const OpenResult result = open();
        if (result != OpenResult::opened)
            return result;
    }
    ++m_holders;
    return OpenResult::opened;
}

void HotkeySource::release()
{
    if (m_holders == 0)
        return;
    if (--m_holders == 0)
        close();
}

HotkeySource *HotkeySource::shared()
{
    if (HotkeySource *source = installed())
        return source;
    static NullHotkeySource fallback;
    return &fallback;
}

void HotkeySource::setShared(HotkeySource *source)
{
    installed() = source;
}
