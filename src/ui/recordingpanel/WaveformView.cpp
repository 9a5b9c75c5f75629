#include "ui/recordingpanel/WaveformView.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <random>

namespace {

QEasingCurve easeOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

} // namespace

WaveformView::WaveformView(float power, QWidget *parent) : QWidget(parent), m_power(power)
{
    m_barHeights.fill(initialBarValue);
    m_from = m_barHeights;
    setFixedSize(viewWidth, viewHeight);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(100);
    m_animation.setEasingCurve(easeOut());
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toDouble();
        update();
    });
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
    Bars shown;
    for (int i = 0; i < barCount; ++i)
        shown[i] = displayedValue(i);
    m_from = shown;
    std::rotate(m_barHeights.begin(), m_barHeights.begin() + 1, m_barHeights.end());
    m_barHeights.back() = barValue(power, jitter);

    m_animation.stop();
    m_progress = 0;
    m_animation.start();
    update();
}

double WaveformView::displayedValue(int index) const
{
    return m_from[index] + (m_barHeights[index] - m_from[index]) * m_progress;
}

void WaveformView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 204));
    const double middle = viewHeight / 2.0;
    for (int i = 0; i < barCount; ++i) {
        const double height = displayedValue(i) * viewHeight;
        const QRectF bar(i * (barWidth + barSpacing), middle - height / 2, barWidth, height);
        painter.drawRoundedRect(bar, 1, 1);
    }
}
