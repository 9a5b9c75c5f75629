#include "platform/fake/FakePasteboard.h"

#include <QTimer>

using namespace Qt::StringLiterals;

std::optional<QString> FakePasteboard::string(PasteboardSelection selection)
{
    for (const PasteboardItem &item : std::as_const(contentsOf(selection)))
        if (item.type == u"text/plain"_s)
            return QString::fromUtf8(item.data);
    return std::nullopt;
}

void FakePasteboard::setItems(PasteboardSelection selection, const QList<PasteboardItem> &items)
{
    contentsOf(selection) = items;
    owns(selection) = !items.isEmpty();
}

bool FakePasteboard::sameClient(quint64 window, quint64 otherWindow)
{
    return window != 0 && otherWindow != 0 && (window >> 16) == (otherWindow >> 16);
}

void FakePasteboard::setString(PasteboardSelection selection, const QString &text)
{
    contentsOf(selection) = {{u"text/plain"_s, text.toUtf8()}};
    owns(selection) = false;
}

std::optional<QString> FakePasteboard::fetch(PasteboardSelection selection, quint64 requestor)
{
    const std::optional<QString> text = string(selection);
    if (!owns(selection))
        return text;
    // Told on a later turn of the event loop, after the data went out.
    QTimer::singleShot(0, this, [this, selection, requestor] { Q_EMIT fetched(selection, requestor); });
    return text;
}
