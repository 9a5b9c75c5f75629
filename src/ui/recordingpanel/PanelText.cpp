#include "ui/recordingpanel/PanelText.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString ellipsis = u"\u2026"_s;

// Characters that could ever show in `maxLines` lines of `width` pixels, with room to spare:
// no glyph is narrower than a quarter pixel. Laying out more (an 8 MB service reply) costs
// seconds per trial and shows nothing more.
qsizetype layoutLimit(int width, int maxLines)
{
    return std::clamp<qsizetype>(qsizetype(maxLines) * (qsizetype(width) + 1) * 4, 256, 1 << 16);
}

// The part of `text` kept on the side that stays visible, never splitting a surrogate pair.
QString excerptForLayout(const QString &text, qsizetype limit, Qt::TextElideMode elide)
{
    if (elide == Qt::ElideLeft) {
        QString tail = text.right(limit);
        if (!tail.isEmpty() && tail.front().isLowSurrogate())
            tail.remove(0, 1);
        return tail;
    }
    QString head = text.left(limit);
    if (!head.isEmpty() && head.back().isHighSurrogate())
        head.chop(1);
    return head;
}

// Widths up to this many characters decide the natural width; the panel is never wider.
constexpr qsizetype naturalWidthLimit = 4096;

// Cut positions that never split a user-perceived character.
QList<qsizetype> graphemeBoundaries(const QString &text)
{
    QList<qsizetype> result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype position = 0; position >= 0; position = finder.toNextBoundary())
        result.append(position);
    return result;
}

} // namespace

PanelText::PanelText(const QFont &font, const QColor &color, int maxLines, Qt::TextElideMode elide, QWidget *parent)
    : QWidget(parent), m_color(color), m_maxLines(maxLines), m_elide(elide)
{
    setFont(font);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void PanelText::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

QStringList PanelText::wrap(const QString &text, const QFont &font, int width)
{
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

QStringList PanelText::fit(const QString &fullText, const QFont &font, int width, int maxLines, Qt::TextElideMode elide)
{
    if (fullText.isEmpty() || width <= 0)
        return {};
    const qsizetype limit = layoutLimit(width, maxLines);
    const bool cut = fullText.size() > limit;
    const QString text = cut ? excerptForLayout(fullText, limit, elide) : fullText;
    if (!cut) {
        QStringList lines = wrap(text, font, width);
        if (lines.size() <= maxLines)
            return lines;
    }

    // The longest cut that still fits; shorter texts never need more lines, so a binary
    // search over the grapheme boundaries finds it.
    const QList<qsizetype> bounds = graphemeBoundaries(text);
    const auto candidate = [&](qsizetype index) {
        return elide == Qt::ElideLeft ? ellipsis + text.mid(bounds[index]).trimmed()
                                      : text.left(bounds[index]).trimmed() + ellipsis;
    };
    // For ElideLeft a smaller index keeps more text; for ElideRight a larger one does.
    qsizetype low = 0, high = bounds.size() - 1;
    QStringList best = wrap(ellipsis, font, width).mid(0, maxLines);
    while (low <= high) {
        const qsizetype middle = (low + high) / 2;
        const QStringList attempt = wrap(candidate(middle), font, width);
        const bool fits = attempt.size() <= maxLines;
        if (fits)
            best = attempt;
        if (fits == (elide == Qt::ElideLeft))
            high = middle - 1;
        else
            low = middle + 1;
    }
    return best;
}

QStringList PanelText::visibleLines(int width) const
{
    return fit(m_text, font(), width, m_maxLines, m_elide);
}

int PanelText::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int lines = int(visibleLines(width - margins.left() - margins.right()).size());
    return lines * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
}

QSize PanelText::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const int natural =
        fontMetrics().horizontalAdvance(m_text.left(naturalWidthLimit)) + 1 + margins.left() + margins.right();
    return {natural, heightForWidth(natural)};
}

QSize PanelText::minimumSizeHint() const
{
    return {0, 0};
}

void PanelText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(m_color);
    const QRect area = contentsRect();
    const QStringList lines = visibleLines(area.width());
    const int lineSpacing = fontMetrics().lineSpacing();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRect lineRect(area.left(), area.top() + int(i) * lineSpacing, area.width(), lineSpacing);
        painter.drawText(lineRect, Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
    }
}
