#include "platform/fake/FakePasteboard.h"

using namespace Qt::StringLiterals;

std::optional<QString> FakePasteboard::string()
{
    for (const PasteboardItem &item : std::as_const(contents))
        if (item.type == u"text/plain"_s)
            return QString::fromUtf8(item.data);
    return std::nullopt;
}

void FakePasteboard::setString(const QString &text)
{
    contents = {{u"text/plain"_s, text.toUtf8()}};
}
