#pragma once

#include <QElapsedTimer>
#include <QWidget>
#include <array>
#include <functional>

/// Rolling level bars: 20 bars of 3 px with 2 px gaps (98 × 30 px), white at 80 % opacity,
/// growing up and down from the middle line. Each change of the level drops the oldest bar
/// on the left and appends a new one on the right, with a 0.1 s ease-out drawn on the panel's
/// frame clock; nothing is repainted while the bars stand still.
class WaveformView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int barCount = 20;
    static constexpr int barWidth = 3;
    static constexpr int barSpacing = 2;
    static constexpr int viewHeight = 30;
    static constexpr int viewWidth = barCount * barWidth + (barCount - 1) * barSpacing;
    static constexpr double initialBarValue = 0.1;
    static constexpr double minimumBarValue = 0.05;
    static constexpr double maximumJitter = 0.1;
    static constexpr int slideMs = 100;

    using Bars = std::array<double, barCount>;

    explicit WaveformView(float power, QWidget *parent = nullptr);

    /// The latest level; a value different from the previous one advances the bars.
    void setPower(float power);
    float power() const { return m_power; }

    /// Bar values, oldest first, each a fraction of the full height (the animation's target).
    const Bars &barHeights() const { return m_barHeights; }

    /// The value a level adds to the history: `power + jitter`, kept within 0.05 and 1.
    static double barValue(double power, double jitter);
    /// A uniform draw from the closed interval -0.1 to +0.1.
    static double randomJitter();
    /// Replaces the random draw (tests).
    void setJitterSource(std::function<double()> source) { m_jitter = std::move(source); }

    QSize sizeHint() const override { return {viewWidth, viewHeight}; }

    /// The bars are still sliding towards barHeights() (and so following the frame clock).
    bool isSliding() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    double progress() const;
    double displayedValue(int index, double progress) const;
    void followClock();

    float m_power;
    Bars m_barHeights;
    Bars m_from;
    QElapsedTimer m_slide; ///< since the last new bar; invalid while the bars stand still
    std::function<double()> m_jitter;
};
