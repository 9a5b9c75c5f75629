#include "platform/HotkeySource.h"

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
