#pragma once

#include "platform/HotkeySource.h"

/// A key source driven by hand: tests and MURMELQUILL_FAKE_PLATFORM=1 runs.
class FakeHotkeySource : public HotkeySource
{
    Q_OBJECT
public:
    explicit FakeHotkeySource(QObject *parent = nullptr);

    /// What the next open reports.
    void setOpenResult(OpenResult result) { m_openResult = result; }
    /// Emits one raw event (only while open, as a real stream would).
    void send(WatchedKey key, bool press, bool sentByThisProcess = false);
    /// Emits a press of another key or a button (only while open).
    void sendOther(RawOtherPress::Kind kind, bool sentByThisProcess = false);
    int openCount() const { return m_openCount; }

protected:
    OpenResult open() override;
    void close() override {}

private:
    OpenResult m_openResult = OpenResult::opened;
    int m_openCount = 0;
};
