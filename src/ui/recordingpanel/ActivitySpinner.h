#pragma once

#include <QTimer>
#include <QWidget>

/// A small indeterminate spinner for a dark background: twelve light spokes whose brightness
/// runs around the circle. It animates only while it is on screen.
class ActivitySpinner : public QWidget
{
    Q_OBJECT
public:
    static constexpr int spokeCount = 12;

    explicit ActivitySpinner(QWidget *parent = nullptr);

    bool isSpinning() const { return m_timer.isActive(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_step = 0;
    QTimer m_timer;
};
