#include "ui/recordingpanel/ActivitySpinner.h"

#include <QPainter>
#include <QPen>

ActivitySpinner::ActivitySpinner(QWidget *parent) : QWidget(parent)
{
    setFixedSize(16, 16);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(1000 / spokeCount); // one turn a second
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % spokeCount;
        update();
    });
}

void ActivitySpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const double outer = width() / 2.0 - 1;
    const double inner = outer * 0.45;
    for (int i = 0; i < spokeCount; ++i) {
        // The spoke at the current step is brightest; the ones behind it fade out.
        const int age = (m_step - i + spokeCount) % spokeCount;
        QColor color(235, 235, 240);
        color.setAlphaF(1.0 - 0.75 * age / (spokeCount - 1));
        painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.rotate(i * 360.0 / spokeCount);
        painter.drawLine(QPointF(0, -inner), QPointF(0, -outer));
        painter.restore();
    }
}

void ActivitySpinner::showEvent(QShowEvent *)
{
    m_timer.start();
}

void ActivitySpinner::hideEvent(QHideEvent *)
{
    m_timer.stop();
}
