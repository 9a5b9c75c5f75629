#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

/// One saved representation of the clipboard: a MIME type and its bytes.
struct PasteboardItem
{
    QString type;
    QByteArray data;

    bool operator==(const PasteboardItem &) const = default;
};

/// The two X11 selections a text can be pasted from.
enum class PasteboardSelection {
    clipboard, ///< CLIPBOARD: what Ctrl+C copied
    primary,   ///< PRIMARY: the text last selected; what terminals paste with Shift+Insert
};

/// The clipboard and the primary selection. Main thread; signals are emitted on it.
class Pasteboard : public QObject
{
    Q_OBJECT
public:
    explicit Pasteboard(QObject *parent = nullptr) : QObject(parent) {}

    /// Every type the selection offers with its data, in the offered order; types without
    /// data are left out.
    virtual QList<PasteboardItem> items(PasteboardSelection selection) = 0;
    /// The plain text; none when the selection holds no text.
    virtual std::optional<QString> string(PasteboardSelection selection) = 0;
    virtual void clearContents(PasteboardSelection selection) = 0;
    /// Replaces the contents by these items (an empty list clears it); this process offers them
    /// from now on.
    virtual void setItems(PasteboardSelection selection, const QList<PasteboardItem> &items) = 0;
    /// Whether two windows were made by the same client of the display (one program's connection).
    virtual bool sameClient(quint64 window, quint64 otherWindow) = 0;

Q_SIGNALS:
    /// Another program asked for the data (not only the list of types) of what this process
    /// offers on a selection; `requestor` is the window it asked for it from.
    void fetched(PasteboardSelection selection, quint64 requestor);
};
