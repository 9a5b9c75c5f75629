#pragma once

#include "platform/Pasteboard.h"

#include <QHash>
#include <QStringList>

/// An in-memory clipboard and primary selection; plain text is the "text/plain" item. A test
/// plays a program that fetches what this process offers with fetch(), and an owner that does not
/// answer with hung().
class FakePasteboard : public Pasteboard
{
    Q_OBJECT
public:
    QCoro::Task<std::optional<QList<PasteboardItem>>> read(PasteboardSelection selection,
                                                           std::chrono::milliseconds timeout) override;
    void clearContents(PasteboardSelection selection) override
    {
        contentsOf(selection).clear();
        owns(selection) = false;
    }
    void setItems(PasteboardSelection selection, const QList<PasteboardItem> &items) override;
    /// Windows of one client share the same bits above the low 16; clients of one process are
    /// listed in processOfClient.
    bool sameProcess(quint64 window, quint64 otherWindow) override;

    /// The plain text the selection holds now.
    std::optional<QString> string(PasteboardSelection selection) { return plainText(contentsOf(selection)); }
    /// Sets plain text, as another program that copies does; told as takenOver when this process
    /// offered the selection.
    void setString(PasteboardSelection selection, const QString &text);
    /// The text a program in `requestor` gets from the selection (as the fetch server decides it);
    /// told as the real one tells it when this process offers it.
    std::optional<QString> fetch(PasteboardSelection selection, quint64 requestor);

    QList<PasteboardItem> &contentsOf(PasteboardSelection selection)
    {
        return selection == PasteboardSelection::primary ? primary : contents;
    }
    bool &owns(PasteboardSelection selection)
    {
        return selection == PasteboardSelection::primary ? ownsPrimary : ownsClipboard;
    }
    /// Whether the program that owns the selection never answers a read.
    bool &hung(PasteboardSelection selection)
    {
        return selection == PasteboardSelection::primary ? primaryOwnerHung : clipboardOwnerHung;
    }

    QList<PasteboardItem> contents; ///< the clipboard
    QList<PasteboardItem> primary;
    /// Whether this process offers what each selection holds.
    bool ownsClipboard = false;
    bool ownsPrimary = false;
    bool clipboardOwnerHung = false;
    bool primaryOwnerHung = false;
    /// The process of a client (a window's bits above the low 16); an unlisted client is a
    /// process of its own.
    QHash<quint64, qint64> processOfClient;
    /// Reads of a hung owner's selection still waiting.
    int readsWaiting = 0;
    /// Every plain text this process put on either selection, in order.
    QStringList offered;
};
