#pragma once

#include <QProxyStyle>

/// The desktop's style with a visible edge around check boxes, radio buttons, text fields,
/// drop-downs and plain buttons in light and dark palettes alike. Styles outline them in a
/// shade of the window colour, which vanishes on a dark section background; the edge here is
/// drawn halfway between the text and the background colour, 3:1 or more against either.
/// Buttons someone tinted are filled flat in their tint (styles lighten a fill, which would
/// take the white text below a readable contrast).
/// Whatever has the keyboard focus shows it with a ring two pixels wide in the accent colour,
/// shaded to stand out 3:1 against what lies under it; controls that paint themselves draw
/// theirs through PE_FrameFocusRect, which draws that ring.
class ControlEdgeStyle : public QProxyStyle
{
    Q_OBJECT
public:
    /// Over the application's default style.
    ControlEdgeStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;

    /// The edge drawn for controls of `palette`.
    static QColor edgeColor(const QPalette &palette);
};
