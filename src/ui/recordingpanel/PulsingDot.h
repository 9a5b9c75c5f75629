#pragma once

#include <QElapsedTimer>
#include <QPixmap>
#include <QWidget>

/// The red recording dot, 10 × 10 px, pulsing between fully opaque and 0.3 (0.6 s ease-in-out
/// each way) while it is on screen. It follows the panel's frame clock and repaints only when
/// its drawn opacity changes.
class PulsingDot : public QWidget
{
    Q_OBJECT
public:
    static constexpr double lowestOpacity = 0.3;
    static constexpr int halfCycleMs = 600;

    explicit PulsingDot(QWidget *parent = nullptr);

    double opacity() const { return m_opacity; }
    bool isPulsing() const;

    /// The opacity `elapsedMs` into the pulse: 1 at the start, 0.3 after 0.6 s, 1 again after 1.2 s.
    static double opacityAt(qint64 elapsedMs);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void advance();

    double m_opacity = 1.0;
    int m_drawnAlpha = 255;
    QElapsedTimer m_pulse;
    QPixmap m_dot;
};
