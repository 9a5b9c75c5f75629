#include "ui/recordingpanel/PulsingDot.h"

#include "ui/recordingpanel/FrameClock.h"

#include <QEasingCurve>
#include <QPainter>
#include <cmath>

namespace {

QEasingCurve easeInOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

} // namespace

PulsingDot::PulsingDot(QWidget *parent) : QWidget(parent)
{
    setFixedSize(10, 10);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

bool PulsingDot::isPulsing() const
{
    return FrameClock::shared().isSubscribed(this);
}

double PulsingDot::opacityAt(qint64 elapsedMs)
{
    static const QEasingCurve curve = easeInOut();
    // One cycle is down and back up; the linear progress is shaped per half.
    const qint64 cycle = elapsedMs % (2 * halfCycleMs);
    const double half = double(cycle < halfCycleMs ? cycle : 2 * halfCycleMs - cycle) / halfCycleMs;
    return 1.0 - (1.0 - lowestOpacity) * curve.valueForProgress(half);
}

void PulsingDot::advance()
{
    m_opacity = opacityAt(m_pulse.elapsed());
    // Near the turning points the opacity barely moves: no repaint for a change nobody sees.
    const int alpha = int(std::lround(m_opacity * 255));
    if (alpha != m_drawnAlpha)
        update();
}

void PulsingDot::paintEvent(QPaintEvent *)
{
    // The opaque dot is drawn once; each frame blends it at the current opacity.
    const qreal ratio = devicePixelRatioF();
    if (m_dot.isNull() || m_dot.devicePixelRatio() != ratio) {
        m_dot = QPixmap((QSizeF(size()) * ratio).toSize());
        m_dot.setDevicePixelRatio(ratio);
        m_dot.fill(Qt::transparent);
        QPainter dotPainter(&m_dot);
        dotPainter.setRenderHint(QPainter::Antialiasing);
        dotPainter.setPen(Qt::NoPen);
        dotPainter.setBrush(QColor(255, 69, 58));
        dotPainter.drawEllipse(QRectF(rect()));
    }
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    painter.drawPixmap(0, 0, m_dot);
    m_drawnAlpha = int(std::lround(m_opacity * 255));
}

void PulsingDot::showEvent(QShowEvent *)
{
    m_pulse.start();
    m_opacity = 1.0;
    FrameClock::shared().subscribe(this, [this] { advance(); });
}

void PulsingDot::hideEvent(QHideEvent *)
{
    FrameClock::shared().unsubscribe(this);
}
