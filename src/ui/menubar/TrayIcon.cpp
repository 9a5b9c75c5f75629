#include "ui/menubar/TrayIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace TrayIcon {

QIcon idle()
{
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 64.0, size / 64.0);
        const QColor ink(0xf2, 0xf2, 0xf2);
        const QColor outline(0x30, 0x30, 0x30);
        // A microphone capsule with its stand.
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(22, 6, 20, 34), 10, 10);
        painter.setPen(QPen(outline, 3));
        painter.setBrush(ink);
        painter.drawPath(capsule);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(ink, 5, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(QRectF(14, 18, 36, 32), 200 * 16, 140 * 16);
        painter.drawLine(QPointF(32, 50), QPointF(32, 58));
        painter.drawLine(QPointF(22, 58), QPointF(42, 58));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace TrayIcon
