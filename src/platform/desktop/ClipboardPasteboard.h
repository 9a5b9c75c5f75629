#pragma once

#include "platform/Pasteboard.h"

#include <QAbstractNativeEventFilter>

/// The CLIPBOARD and PRIMARY selections through QClipboard. Needs a QGuiApplication; reading
/// another program's selection waits (inside Qt) for that program to answer. On X11 it watches
/// the selection requests that reach Qt's connection, to tell when a program fetched what this
/// process offers.
class ClipboardPasteboard : public Pasteboard, private QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    ClipboardPasteboard();
    ~ClipboardPasteboard() override;

    QList<PasteboardItem> items(PasteboardSelection selection) override;
    std::optional<QString> string(PasteboardSelection selection) override;
    void clearContents(PasteboardSelection selection) override;
    void setItems(PasteboardSelection selection, const QList<PasteboardItem> &items) override;
    bool sameClient(quint64 window, quint64 otherWindow) override;

private:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    // Atoms of Qt's own connection; zero without X11.
    quint32 m_clipboardAtom = 0;
    quint32 m_targetsAtom = 0;
    quint32 m_timestampAtom = 0;
    quint32 m_resourceIdMask = 0;
    bool m_filtering = false;
};
