#pragma once

#include <QHash>
#include <QStyledItemDelegate>

class QTextLayout;

/// Draws a transcript row (time column, coloured speaker label, wrapped text, translation)
/// or the live line, and measures it for the list's width; measured heights are kept until
/// the width changes, so a long transcript lays out cheaply. Main thread.
class TranscriptRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int timeColumnWidth = 45;
    static constexpr int columnSpacing = 8;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    /// The live line changed: its height is measured afresh.
    void liveLineChanged(const QModelIndex &index);

private:
    struct Fonts
    {
        QFont body;
        QFont time;
        QFont speaker;
    };
    static Fonts fonts(const QFont &base);
    /// Lays `text` out at `width` from `origin`; returns the height taken.
    static qreal layOut(QTextLayout &layout, qreal width, const QPointF &origin = {});
    int measure(const QStyleOptionViewItem &option, const QModelIndex &index, int fullWidth) const;
    static int rowWidth(const QStyleOptionViewItem &option);

    mutable QHash<QString, int> m_heights; ///< by segment id, at m_measuredWidth
    mutable int m_measuredWidth = -1;
};
