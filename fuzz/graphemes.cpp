// Counting and cutting in user-perceived characters, and the cuts built on it (log lines,
// service error excerpts), on any text including lone surrogates.
#include "FuzzMain.h"

#include "foundation/FileLogger.h"
#include "foundation/Graphemes.h"
#include "foundation/ServiceRequest.h"

#include <QList>
#include <algorithm>

namespace {

void check(const QString &text)
{
    const qsizetype count = Graphemes::count(text);
    if (count > text.size() || (count == 0) != text.isEmpty())
        FuzzMain::fail("count out of range");
    QList<qsizetype> indexes{0, 1, count / 2, count, count + 1};
    std::sort(indexes.begin(), indexes.end());
    qsizetype previous = 0;
    for (const qsizetype index : std::as_const(indexes)) {
        const qsizetype offset = Graphemes::offsetOf(text, index);
        if (offset < previous || offset > text.size() || (index >= count && offset != text.size()))
            FuzzMain::fail("offset out of range or out of order");
        previous = offset;
        if (!text.startsWith(Graphemes::left(text, index)) || !text.endsWith(Graphemes::right(text, index)))
            FuzzMain::fail("left or right is not a part of the text");
    }
    if (Graphemes::right(text, count) != text || Graphemes::left(text, count) != text)
        FuzzMain::fail("all characters is not the whole text");

    // No key is stored here, so only the cuts can change the text.
    const QChar ellipsis(0x2026);
    const QString excerpt = ServiceRequest::excerpt(text);
    if (excerpt != text && (!excerpt.endsWith(ellipsis) || !text.startsWith(excerpt.chopped(1))))
        FuzzMain::fail("a cut excerpt is not the text's beginning and an ellipsis");
    const QString line = FileLogger::boundedMessage(text);
    if (line != text && (!line.endsWith(ellipsis) || !text.startsWith(line.chopped(1))))
        FuzzMain::fail("a cut log line is not the message's beginning and an ellipsis");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (const QString &text : FuzzMain::texts(data, size))
        check(text);
    return 0;
}
