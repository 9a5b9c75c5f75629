#include "ui/recordingpanel/WaveformView.h"

#include "ui/recordingpanel/FrameClock.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <random>

namespace {

QEasingCurve makeEaseOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

const QEasingCurve &easeOut()
{
    static const QEasingCurve curve = makeEaseOut();
    return curve;
}

} // namespace

WaveformView::WaveformView(float power, QWidget *parent) : QWidget(parent), m_power(power)
{
    m_barHeights.fill(initialBarValue);
    m_from = m_barHeights;
    setFixedSize(viewWidth, viewHeight);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

double WaveformView::barValue(double power, double jitter)
{
    return std::max(std::min(power + jitter, 1.0), minimumBarValue);
}

double WaveformView::randomJitter()
{
    // nextafter makes the upper end reachable: the interval is closed on both sides.
    std::uniform_real_distribution<double> distribution(-maximumJitter, std::nextafter(maximumJitter, 1.0));
    return distribution(*QRandomGenerator::global());
}

void WaveformView::setPower(float power)
{
    if (power == m_power)
        return;
    m_power = power;
    const double jitter = m_jitter ? m_jitter() : randomJitter();

    // Continue from what is on screen, so a change in the middle of the slide does not jump.
    const double shownProgress = progress();
    Bars shown;
    for (int i = 0; i < barCount; ++i)
        shown[i] = displayedValue(i, shownProgress);
    m_from = shown;
    std::rotate(m_barHeights.begin(), m_barHeights.begin() + 1, m_barHeights.end());
    m_barHeights.back() = barValue(power, jitter);

    m_slide.start();
    followClock();
    update();
}

bool WaveformView::isSliding() const
{
    return m_slide.isValid();
}

double WaveformView::progress() const
{
    if (!m_slide.isValid())
        return 1.0;
    return easeOut().valueForProgress(std::min(1.0, double(m_slide.elapsed()) / slideMs));
}

double WaveformView::displayedValue(int index, double progress) const
{
    return m_from[index] + (m_barHeights[index] - m_from[index]) * progress;
}

void WaveformView::followClock()
{
    if (!isVisible() || !m_slide.isValid()) {
        FrameClock::shared().unsubscribe(this);
        return;
    }
    if (!FrameClock::shared().isSubscribed(this)) {
        FrameClock::shared().subscribe(this, [this] {
            // The last frame shows the bars at rest; then the clock is let go.
            if (m_slide.isValid() && m_slide.elapsed() >= slideMs)
                m_slide.invalidate();
            update();
            if (!m_slide.isValid())
                FrameClock::shared().unsubscribe(this);
        });
    }
}

void WaveformView::showEvent(QShowEvent *)
{
    followClock();
}

void WaveformView::hideEvent(QHideEvent *)
{
    FrameClock::shared().unsubscribe(this);
}

void WaveformView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 204));
    const double middle = viewHeight / 2.0;
    const double shownProgress = progress();
    for (int i = 0; i < barCount; ++i) {
        const double height = displayedValue(i, shownProgress) * viewHeight;
        const QRectF bar(i * (barWidth + barSpacing), middle - height / 2, barWidth, height);
        painter.drawRoundedRect(bar, 1, 1);
    }
}
