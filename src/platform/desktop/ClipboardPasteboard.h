#pragma once

#include "platform/Pasteboard.h"

#include <QAbstractNativeEventFilter>
#include <memory>

class XcbSelectionReader;

/// The CLIPBOARD and PRIMARY selections through QClipboard. Needs a QGuiApplication. On X11 it
/// reads another program's selection itself (XcbSelectionReader), so that a busy owner never
/// stalls the event loop as QClipboard's own wait does, watches the selection requests that reach
/// Qt's connection, to tell when a program fetched what this process offers, and asks the server
/// which process a window's client belongs to (the X-Resource extension).
class ClipboardPasteboard : public Pasteboard, private QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    ClipboardPasteboard();
    ~ClipboardPasteboard() override;

    QCoro::Task<std::optional<QList<PasteboardItem>>> read(PasteboardSelection selection,
                                                           std::chrono::milliseconds timeout) override;
    void clearContents(PasteboardSelection selection) override;
    void setItems(PasteboardSelection selection, const QList<PasteboardItem> &items) override;
    bool sameProcess(quint64 window, quint64 otherWindow) override;

private:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    // The process of the client that made the window; 0 when the server cannot tell.
    qint64 processOf(quint64 window);

    // Atoms of Qt's own connection; zero without X11.
    quint32 m_clipboardAtom = 0;
    quint32 m_targetsAtom = 0;
    quint32 m_timestampAtom = 0;
    quint32 m_resourceIdMask = 0;
    bool m_filtering = false;
    bool m_clientIds = false; // the server tells the process of a client
    std::unique_ptr<XcbSelectionReader> m_reader;
};
