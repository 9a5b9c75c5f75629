#pragma once

#include "platform/Pasteboard.h"

/// An in-memory clipboard and primary selection; plain text is the "text/plain" item. A test
/// plays a program that fetches what this process offers with fetch().
class FakePasteboard : public Pasteboard
{
    Q_OBJECT
public:
    QList<PasteboardItem> items(PasteboardSelection selection) override { return contentsOf(selection); }
    std::optional<QString> string(PasteboardSelection selection) override;
    void clearContents(PasteboardSelection selection) override
    {
        contentsOf(selection).clear();
        owns(selection) = false;
    }
    void setItems(PasteboardSelection selection, const QList<PasteboardItem> &items) override;
    /// Windows of one client share the same bits above the low 16.
    bool sameClient(quint64 window, quint64 otherWindow) override;

    /// Sets plain text, as another program that copies does.
    void setString(PasteboardSelection selection, const QString &text);
    /// The text a program in `requestor` gets from the selection; told as the real one tells it
    /// when this process offers it.
    std::optional<QString> fetch(PasteboardSelection selection, quint64 requestor);

    QList<PasteboardItem> &contentsOf(PasteboardSelection selection)
    {
        return selection == PasteboardSelection::primary ? primary : contents;
    }
    bool &owns(PasteboardSelection selection)
    {
        return selection == PasteboardSelection::primary ? ownsPrimary : ownsClipboard;
    }

    QList<PasteboardItem> contents; ///< the clipboard
    QList<PasteboardItem> primary;
    /// Whether this process offers what each selection holds.
    bool ownsClipboard = false;
    bool ownsPrimary = false;
};
