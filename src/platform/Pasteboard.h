#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

/// One saved representation of the clipboard: a MIME type and its bytes.
struct PasteboardItem
{
    QString type;
    QByteArray data;

    bool operator==(const PasteboardItem &) const = default;
};

/// The general clipboard (X11 CLIPBOARD selection). Main thread.
class Pasteboard
{
public:
    virtual ~Pasteboard() = default;

    /// Every type the clipboard offers with its data, in the offered order; types without
    /// data are left out.
    virtual QList<PasteboardItem> items() = 0;
    /// The plain text; none when the clipboard holds no text.
    virtual std::optional<QString> string() = 0;
    virtual void clearContents() = 0;
    /// Replaces the contents by this plain text.
    virtual void setString(const QString &text) = 0;
    /// Replaces the contents by these items (an empty list clears it).
    virtual void setItems(const QList<PasteboardItem> &items) = 0;
};
