#pragma once

#include "platform/Pasteboard.h"

/// An in-memory clipboard; plain text is the "text/plain" item.
class FakePasteboard : public Pasteboard
{
public:
    QList<PasteboardItem> items() override { return contents; }
    std::optional<QString> string() override;
    void clearContents() override { contents.clear(); }
    void setString(const QString &text) override;
    void setItems(const QList<PasteboardItem> &items) override { contents = items; }

    QList<PasteboardItem> contents;
};
