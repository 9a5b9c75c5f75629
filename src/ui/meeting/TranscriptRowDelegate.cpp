#include "ui/meeting/TranscriptRowDelegate.h"

#include "ui/common/PageStyle.h"
#include "ui/common/SymbolIcon.h"
#include "ui/meeting/MeetingStyle.h"
#include "ui/meeting/TranscriptListModel.h"

#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>

namespace {

/// With the list's spacing on each side, the rows' padding from the list's edges.
constexpr int rowInset = 6;
constexpr int livePaddingH = 8;
constexpr int livePaddingV = 4;
constexpr int liveRadius = 6;
constexpr int translationSpacing = 4;

QTextOption wrapping()
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

} // namespace

TranscriptRowDelegate::Fonts TranscriptRowDelegate::fonts(const QFont &base)
{
    Fonts fonts{base, PageStyle::monospacedFont(PageStyle::captionFont(base).pointSizeF()), base};
    fonts.speaker.setWeight(QFont::DemiBold);
    return fonts;
}

qreal TranscriptRowDelegate::layOut(QTextLayout &layout, qreal width, const QPointF &origin)
{
    layout.setTextOption(wrapping());
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(qMax<qreal>(width, 1));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    layout.setPosition(origin);
    return y;
}

int TranscriptRowDelegate::rowWidth(const QStyleOptionViewItem &option)
{
    if (const auto *view = qobject_cast<const QListView *>(option.widget))
        return view->viewport()->width() - 2 * view->spacing();
    return option.rect.width();
}

int TranscriptRowDelegate::measure(const QStyleOptionViewItem &option, const QModelIndex &index, int fullWidth) const
{
    const int width = fullWidth - 2 * rowInset;
    const Fonts f = fonts(option.font);
    const QString text = index.data(TranscriptListModel::TextRole).toString();
    if (index.data(TranscriptListModel::LiveLineRole).toBool()) {
        QTextLayout layout(text, f.body);
        const qreal textWidth = width - 2 * livePaddingH - timeColumnWidth - columnSpacing;
        return qCeil(layOut(layout, textWidth)) + 2 * livePaddingV;
    }
    qreal textLeft = timeColumnWidth + columnSpacing;
    const QVariant speaker = index.data(TranscriptListModel::SpeakerRole);
    if (speaker.isValid())
        textLeft +=
            qMin<qreal>(QFontMetricsF(f.speaker).horizontalAdvance(speaker.toString()), width * 0.4) + columnSpacing;
    QTextLayout layout(text, f.body);
    qreal height =
        std::max({layOut(layout, width - textLeft), QFontMetricsF(f.body).height(), QFontMetricsF(f.time).height()});
    const QVariant translation = index.data(TranscriptListModel::TranslationRole);
    if (translation.isValid()) {
        QTextLayout second(translation.toString(), f.body);
        height += translationSpacing + layOut(second, width - timeColumnWidth - columnSpacing);
    }
    return qCeil(height);
}

QSize TranscriptRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int width = rowWidth(option);
    if (width != m_measuredWidth) {
        m_heights.clear();
        m_measuredWidth = width;
    }
    if (index.data(TranscriptListModel::LiveLineRole).toBool())
        return {width, measure(option, index, width)};
    const QString id = index.data(TranscriptListModel::IdRole).toString();
    auto found = m_heights.constFind(id);
    if (found == m_heights.constEnd())
        found = m_heights.insert(id, measure(option, index, width));
    return {width, *found};
}

void TranscriptRowDelegate::liveLineChanged(const QModelIndex &index)
{
    Q_EMIT sizeHintChanged(index);
}

void TranscriptRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const Fonts f = fonts(option.font);
    const QRectF rect = QRectF(option.rect).adjusted(rowInset, 0, -rowInset, 0);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPalette &palette = option.palette;
    if (option.state & QStyle::State_Selected) {
        QColor selection = palette.color(QPalette::Highlight);
        selection.setAlphaF(0.18);
        painter->setPen(Qt::NoPen);
        painter->setBrush(selection);
        painter->drawRoundedRect(rect, liveRadius, liveRadius);
    }
    const QString text = index.data(TranscriptListModel::TextRole).toString();

    if (index.data(TranscriptListModel::LiveLineRole).toBool()) {
        QColor background = MeetingStyle::accent();
        background.setAlphaF(0.05);
        QPainterPath shape;
        shape.addRoundedRect(rect, liveRadius, liveRadius);
        painter->fillPath(shape, background);
        const qreal left = rect.left() + livePaddingH;
        const qreal top = rect.top() + livePaddingV;
        const int side = QFontMetrics(PageStyle::captionFont(f.body)).height();
        const QIcon symbol = SymbolIcon::drawn(QStringLiteral("waveform"), MeetingStyle::accent());
        painter->drawPixmap(QPointF(left, top + (QFontMetricsF(f.body).height() - side) / 2),
                            symbol.pixmap(side, side));
        QTextLayout layout(text, f.body);
        const qreal textLeft = left + timeColumnWidth + columnSpacing;
        layOut(layout, rect.right() - livePaddingH - textLeft, QPointF(textLeft, top));
        QColor ink = palette.color(QPalette::Text);
        ink.setAlphaF(0.7);
        painter->setPen(ink);
        layout.draw(painter, {});
        painter->restore();
        return;
    }

    const qreal width = rect.width();
    painter->setPen(PageStyle::secondaryColor());
    painter->setFont(f.time);
    const qreal baselineShift = QFontMetricsF(f.body).ascent() - QFontMetricsF(f.time).ascent();
    painter->drawText(QRectF(rect.left(), rect.top() + qMax<qreal>(baselineShift, 0), timeColumnWidth,
                             QFontMetricsF(f.time).height()),
                      Qt::AlignLeft | Qt::AlignTop, index.data(TranscriptListModel::TimeTextRole).toString());
    qreal textLeft = rect.left() + timeColumnWidth + columnSpacing;
    const QVariant speaker = index.data(TranscriptListModel::SpeakerRole);
    if (speaker.isValid()) {
        const qreal speakerWidth =
            qMin<qreal>(QFontMetricsF(f.speaker).horizontalAdvance(speaker.toString()), width * 0.4);
        const QVariant color = index.data(TranscriptListModel::SpeakerColorRole);
        painter->setPen(color.isValid() ? color.value<QColor>() : palette.color(QPalette::Text));
        painter->setFont(f.speaker);
        const QString label = QFontMetricsF(f.speaker).elidedText(speaker.toString(), Qt::ElideRight, speakerWidth);
        painter->drawText(QRectF(textLeft, rect.top(), speakerWidth + 1, QFontMetricsF(f.speaker).height()),
                          Qt::AlignLeft | Qt::AlignTop, label);
        textLeft += speakerWidth + columnSpacing;
    }
    painter->setPen(palette.color(QPalette::Text));
    QTextLayout layout(text, f.body);
    const qreal mainHeight =
        qMax(layOut(layout, rect.right() - textLeft, QPointF(textLeft, rect.top())), QFontMetricsF(f.body).height());
    layout.draw(painter, {});
    const QVariant translation = index.data(TranscriptListModel::TranslationRole);
    if (translation.isValid()) {
        const qreal left = rect.left() + timeColumnWidth + columnSpacing;
        QTextLayout second(translation.toString(), f.body);
        layOut(second, rect.right() - left, QPointF(left, rect.top() + mainHeight + translationSpacing));
        painter->setPen(PageStyle::secondaryColor());
        second.draw(painter, {});
    }
    painter->restore();
}
