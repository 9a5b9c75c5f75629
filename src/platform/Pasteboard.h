#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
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

    /// Every type the selection offers with its data, in the offered order (types without data
    /// left out); an empty list when it holds nothing. Another program's contents are asked for
    /// without blocking the event loop: none when that program did not hand them over within
    /// `timeout` (a busy or hung owner). What this process offers is at hand at once.
    virtual QCoro::Task<std::optional<QList<PasteboardItem>>> read(PasteboardSelection selection,
                                                                   std::chrono::milliseconds timeout) = 0;
    virtual void clearContents(PasteboardSelection selection) = 0;
    /// Replaces the contents by these items (an empty list clears it); this process offers them
    /// from now on.
    virtual void setItems(PasteboardSelection selection, const QList<PasteboardItem> &items) = 0;
    /// Whether two windows were made by the same program: the same client of the display, or
    /// clients of the same process (a program may open a second connection to fetch a paste).
    virtual bool sameProcess(quint64 window, quint64 otherWindow) = 0;

    /// Decides, as a program's request for the text this process offers on a selection comes in,
    /// which text it gets: `requestor` is the window it asked for it from, `target` the type it
    /// asked for. None: what the selection offers. Each paste may thus get its own text, whatever
    /// was offered after it. Not every platform asks: one that does not serves what is offered.
    using FetchServer =
        std::function<std::optional<QString>(PasteboardSelection selection, quint64 requestor, const QString &target)>;
    void setFetchServer(FetchServer server) { m_fetchServer = std::move(server); }

    /// The plain text of read() items; none when they hold no text.
    static std::optional<QString> plainText(const QList<PasteboardItem> &items)
    {
        for (const PasteboardItem &item : items)
            if (item.type == QLatin1String("text/plain"))
                return QString::fromUtf8(item.data);
        return std::nullopt;
    }

Q_SIGNALS:
    /// Another program asked for the data (not only the list of types) of what this process
    /// offers on a selection; `requestor` is the window it asked for it from. Told after the data
    /// went out.
    void fetched(PasteboardSelection selection, quint64 requestor);
    /// Another program took the selection over from this process (or it was cleared).
    void takenOver(PasteboardSelection selection);

protected:
    /// The text the fetch server gives this request; none when it leaves it to the offer.
    std::optional<QString> served(PasteboardSelection selection, quint64 requestor, const QString &target) const
    {
        return m_fetchServer ? m_fetchServer(selection, requestor, target) : std::nullopt;
    }

private:
    FetchServer m_fetchServer;
};
