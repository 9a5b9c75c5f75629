#pragma once

#include "platform/Pasteboard.h"

/// The CLIPBOARD selection through QClipboard. Needs a QGuiApplication; reading another
/// program's clipboard waits (inside Qt) for that program to answer.
class ClipboardPasteboard : public Pasteboard
{
public:
    QList<PasteboardItem> items() override;
    std::optional<QString> string() override;
    void clearContents() override;
    void setString(const QString &text) override;
    void setItems(const QList<PasteboardItem> &items) override;
};
