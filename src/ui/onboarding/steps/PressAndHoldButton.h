#pragma once

#include <QPoint>
#include <QToolButton>

/// A button driven by a press rather than a click: it reports the start of a left-button press,
/// or of Space held while it has the keyboard focus, and nothing else. Whoever starts something
/// on the press follows the rest of it (the mouse release, the Space release), since the button
/// may be gone before the release. Only its symbol is drawn, with a ring while it has the
/// focus. Main thread.
class PressAndHoldButton : public QToolButton
{
    Q_OBJECT
public:
    explicit PressAndHoldButton(QWidget *parent = nullptr);

Q_SIGNALS:
    void pressStarted(const QPoint &globalPosition);
    /// Space went down (not a repeat of a held key).
    void keyPressStarted();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
