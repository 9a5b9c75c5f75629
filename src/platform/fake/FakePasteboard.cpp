#include "platform/fake/FakePasteboard.h"

#include <QCoroTimer>
#include <QTimer>

using namespace Qt::StringLiterals;

QCoro::Task<std::optional<QList<PasteboardItem>>> FakePasteboard::read(PasteboardSelection selection,
                                                                       std::chrono::milliseconds timeout)
{
    // A copy: g++ 12 moves from a reference handed to co_return, which would empty the selection.
    const QList<PasteboardItem> items = contentsOf(selection);
    if (owns(selection) || !hung(selection))
        co_return items;
    ++readsWaiting;
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(timeout);
    co_await timer;
    --readsWaiting;
    co_return std::nullopt;
}

void FakePasteboard::setItems(PasteboardSelection selection, const QList<PasteboardItem> &items)
{
    if (const std::optional<QString> text = plainText(items))
        offered.append(*text);
    contentsOf(selection) = items;
    owns(selection) = !items.isEmpty();
}

bool FakePasteboard::sameProcess(quint64 window, quint64 otherWindow)
{
    if (window == 0 || otherWindow == 0)
        return false;
    const quint64 client = window >> 16;
    const quint64 otherClient = otherWindow >> 16;
    return client == otherClient ||
           (processOfClient.contains(client) && processOfClient.value(client) == processOfClient.value(otherClient));
}

void FakePasteboard::setString(PasteboardSelection selection, const QString &text)
{
    contentsOf(selection) = {{u"text/plain"_s, text.toUtf8()}};
    const bool owned = std::exchange(owns(selection), false);
    if (owned)
        Q_EMIT takenOver(selection);
}

std::optional<QString> FakePasteboard::fetch(PasteboardSelection selection, quint64 requestor)
{
    if (!owns(selection))
        return string(selection);
    std::optional<QString> text = served(selection, requestor, u"text/plain"_s);
    if (!text)
        text = string(selection);
    // Told on a later turn of the event loop, after the data went out.
    QTimer::singleShot(0, this, [this, selection, requestor] { Q_EMIT fetched(selection, requestor); });
    return text;
}
