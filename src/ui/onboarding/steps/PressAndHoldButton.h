#pragma once

#include <QPoint>
#include <QToolButton>

/// A button driven by a press rather than a click: it reports the start of a left-button press
/// and nothing else. Whoever starts something on the press follows the rest of it, since the
/// button may be gone before the release. Main thread.
class PressAndHoldButton : public QToolButton
{
    Q_OBJECT
public:
    explicit PressAndHoldButton(QWidget *parent = nullptr);

Q_SIGNALS:
    void pressStarted(const QPoint &globalPosition);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};
