#pragma once

#include <QColor>
#include <QWidget>

/// The panel's two icons, drawn with the glyph cut out of a filled shape: a cross in a circle
/// (cancelled) and an exclamation mark in a triangle (error).
class PanelSymbol : public QWidget
{
    Q_OBJECT
public:
    enum class Shape { crossInCircle, exclamationInTriangle };

    PanelSymbol(Shape shape, const QColor &color, QWidget *parent = nullptr);

    Shape shape() const { return m_shape; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Shape m_shape;
    QColor m_color;
};
