#include "platform/desktop/ClipboardPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {
QClipboard *clipboard()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}
} // namespace

QList<PasteboardItem> ClipboardPasteboard::items()
{
    QList<PasteboardItem> saved;
    QClipboard *board = clipboard();
    const QMimeData *data = board ? board->mimeData(QClipboard::Clipboard) : nullptr;
    if (!data)
        return saved;
    for (const QString &format : data->formats()) {
        const QByteArray bytes = data->data(format);
        if (!bytes.isEmpty())
            saved.append({format, bytes});
    }
    return saved;
}

std::optional<QString> ClipboardPasteboard::string()
{
    QClipboard *board = clipboard();
    const QMimeData *data = board ? board->mimeData(QClipboard::Clipboard) : nullptr;
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

void ClipboardPasteboard::clearContents()
{
    if (QClipboard *board = clipboard())
        board->clear(QClipboard::Clipboard);
}

void ClipboardPasteboard::setString(const QString &text)
{
    if (QClipboard *board = clipboard())
        board->setText(text, QClipboard::Clipboard);
}

void ClipboardPasteboard::setItems(const QList<PasteboardItem> &items)
{
    QClipboard *board = clipboard();
    if (!board)
        return;
    auto *data = new QMimeData;
    for (const PasteboardItem &item : items)
        data->setData(item.type, item.data);
    board->setMimeData(data, QClipboard::Clipboard);
}
