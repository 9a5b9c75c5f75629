#pragma once

#include <QWidget>

/// The keyboard focus ring of a widget that draws no mark of its own while it holds the
/// keyboard: a scroll area or text view without a frame, a note or bar that keeps the keyboard
/// while the button it stands for is away, a button whose style sheet leaves the focus unmarked.
/// It lies over the widget and draws the style's focus ring (PE_FrameFocusRect) along the inside
/// of its edge, against the colour the widget shows there, while the widget has the focus; the
/// widget keeps `room` pixels clear at its edge for it. Owned by the widget; transparent to the
/// mouse. Main thread.
class FocusRing : public QWidget
{
    Q_OBJECT
public:
    /// Pixels at the edge of a ringed widget that the ring may cover.
    static constexpr int room = 4;

    /// Rings `target` whenever it has the keyboard focus.
    static FocusRing *attach(QWidget *target);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    explicit FocusRing(QWidget *target);
    void follow();

    QWidget *m_target;
};
