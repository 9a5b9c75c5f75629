#include "platform/fake/FakeHotkeySource.h"

FakeHotkeySource::FakeHotkeySource(QObject *parent) : HotkeySource(parent) {}

void FakeHotkeySource::send(WatchedKey key, bool press, bool sentByThisProcess)
{
    if (isOpen())
        Q_EMIT keyEvent(RawKeyEvent{key, press, sentByThisProcess});
}

void FakeHotkeySource::sendOther(RawOtherPress::Kind kind, bool sentByThisProcess)
{
    if (isOpen())
        Q_EMIT otherPress(RawOtherPress{kind, sentByThisProcess});
}

HotkeySource::OpenResult FakeHotkeySource::open()
{
    if (m_openResult == OpenResult::opened)
        ++m_openCount;
    return m_openResult;
}
