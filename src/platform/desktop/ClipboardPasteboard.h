#pragma once

#include "platform/Pasteboard.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <memory>

class XcbSelectionReader;

/// The CLIPBOARD and PRIMARY selections through QClipboard. Needs a QGuiApplication. On X11 it
/// reads another program's selection itself (XcbSelectionReader), so that a busy owner never
/// stalls the event loop as QClipboard's own wait does, watches the selection requests that reach
/// Qt's connection, to tell when a program fetched what this process offers, and asks the server
/// which process a window's client belongs to (the X-Resource extension). A request for text that
/// the fetch server answers is answered here, with that text, instead of by Qt.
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
    // Hands `text` to the requestor as the selection's owner does; false when it is too large
    // for one request (Qt then serves what is offered).
    bool answer(const void *request, const QString &text);

    // Atoms of Qt's own connection; zero without X11.
    quint32 m_clipboardAtom = 0;
    quint32 m_targetsAtom = 0;
    quint32 m_timestampAtom = 0;
    quint32 m_resourceIdMask = 0;
    // The text types a program may ask for: atom → name.
    QHash<quint32, QString> m_textTargets;
    quint32 m_utf8Atom = 0;
    quint32 m_textAtom = 0;
    quint32 m_compoundTextAtom = 0;
    bool m_filtering = false;
    bool m_clientIds = false; // the server tells the process of a client
    std::unique_ptr<XcbSelectionReader> m_reader;
};
