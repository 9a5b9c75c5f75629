#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

/// Wrapped text of at most `maxLines` lines. Text that does not fit loses its beginning
/// (Qt::ElideLeft: the newest words of a live preview stay visible) or its end (Qt::ElideRight),
/// marked by an ellipsis.
class PanelText : public QWidget
{
    Q_OBJECT
public:
    PanelText(const QFont &font, const QColor &color, int maxLines, Qt::TextElideMode elide, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }

    /// The lines drawn at the given text width.
    QStringList visibleLines(int width) const;
    /// Lays `text` out in `font` at `width` and returns its lines, as many as it takes.
    static QStringList wrap(const QString &text, const QFont &font, int width);
    /// The text cut so that it wraps into at most `maxLines` lines, with an ellipsis where it was
    /// cut. Only what could show is laid out, so its cost is bounded however long the text is.
    static QStringList fit(const QString &text, const QFont &font, int width, int maxLines, Qt::TextElideMode elide);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_color;
    int m_maxLines;
    Qt::TextElideMode m_elide;
};
