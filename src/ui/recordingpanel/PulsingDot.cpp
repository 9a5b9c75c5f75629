#include "ui/recordingpanel/PulsingDot.h"

#include <QEasingCurve>
#include <QPainter>

namespace {

QEasingCurve easeInOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

constexpr int halfCycleMs = 600;

} // namespace

PulsingDot::PulsingDot(QWidget *parent) : QWidget(parent)
{
    setFixedSize(10, 10);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // One loop is down and back up; the linear progress is shaped per half below.
    m_pulse.setStartValue(0.0);
    m_pulse.setEndValue(1.0);
    m_pulse.setDuration(2 * halfCycleMs);
    m_pulse.setLoopCount(-1);
    connect(&m_pulse, &QVariantAnimation::valueChanged, this, [this, curve = easeInOut()](const QVariant &value) {
        const double progress = value.toDouble();
        const double half = progress < 0.5 ? progress * 2 : (1.0 - progress) * 2;
        m_opacity = 1.0 - (1.0 - lowestOpacity) * curve.valueForProgress(half);
        update();
    });
}

void PulsingDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setOpacity(m_opacity);
    painter.setBrush(QColor(255, 69, 58));
    painter.drawEllipse(QRectF(rect()));
}

void PulsingDot::showEvent(QShowEvent *)
{
    m_pulse.start();
}

void PulsingDot::hideEvent(QHideEvent *)
{
    m_pulse.stop();
}
