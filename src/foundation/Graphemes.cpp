#include "foundation/Graphemes.h"

#include <QTextBoundaryFinder>

namespace Graphemes {

qsizetype count(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    while (finder.toNextBoundary() != -1)
        ++n;
    return n;
}

qsizetype offsetOf(const QString &text, qsizetype index)
{
    if (index <= 0)
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    qsizetype pos = 0;
    while ((pos = finder.toNextBoundary()) != -1) {
        if (++n == index)
            return pos;
    }
    return text.size();
}

QString right(const QString &text, qsizetype n)
{
    const qsizetype total = count(text);
    if (n >= total)
        return text;
    return text.mid(offsetOf(text, total - n));
}

QString left(const QString &text, qsizetype n)
{
    return text.left(offsetOf(text, n));
}

} // namespace Graphemes
