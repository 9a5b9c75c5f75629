#include "ui/common/SymbolIcon.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <cmath>
#include <functional>
#include <numbers>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

/// Draws into a square of side 1 (scaled by the caller); the pen is set up already.
using Drawing = std::function<void(QPainter &, const QColor &)>;

struct Symbol
{
    QStringList themeNames;
    Drawing draw;
};

void circle(QPainter &p)
{
    p.drawEllipse(QRectF(0.1, 0.1, 0.8, 0.8));
}

void check(QPainter &p, qreal scale = 1.0)
{
    const QPointF c(0.5, 0.5);
    const auto at = [&](qreal x, qreal y) { return c + (QPointF(x, y) - c) * scale; };
    p.drawPolyline(QList<QPointF>{at(0.22, 0.52), at(0.42, 0.72), at(0.78, 0.3)});
}

// A filled disc; what follows is drawn in white on it.
void whiteOnDisc(QPainter &p, const QColor &color)
{
    p.setBrush(color);
    circle(p);
    QPen pen = p.pen();
    pen.setColor(Qt::white);
    p.setPen(pen);
}

// A filled capsule in its cradle, on a stand from the cradle's bottom down to `standBottom`.
void microphone(QPainter &p, const QColor &fill, const QRectF &capsule, const QRectF &cradle, qreal standBottom)
{
    const qreal x = capsule.center().x();
    p.setBrush(fill);
    p.drawRoundedRect(capsule, capsule.width() / 2, capsule.width() / 2);
    p.setBrush(Qt::NoBrush);
    p.drawArc(cradle, 180 * 16, 180 * 16);
    p.drawLine(QPointF(x, cradle.bottom()), QPointF(x, standBottom));
}

const QHash<QString, Symbol> &symbols()
{
    static const QHash<QString, Symbol> table{
        {u"plus"_s,
         {{u"list-add"_s},
          [](QPainter &p, const QColor &) {
              p.drawLine(QPointF(0.5, 0.2), QPointF(0.5, 0.8));
              p.drawLine(QPointF(0.2, 0.5), QPointF(0.8, 0.5));
          }}},
        {u"minus"_s,
         {{u"list-remove"_s}, [](QPainter &p, const QColor &) { p.drawLine(QPointF(0.2, 0.5), QPointF(0.8, 0.5)); }}},
        {u"checkmark"_s, {{u"object-select"_s, u"dialog-ok"_s}, [](QPainter &p, const QColor &) { check(p); }}},
        {u"checkmark.circle"_s,
         {{u"emblem-ok"_s, u"emblem-default"_s},
          [](QPainter &p, const QColor &) {
              circle(p);
              check(p, 0.7);
          }}},
        {u"checkmark.circle.fill"_s,
         {{u"emblem-ok"_s, u"emblem-default"_s},
          [](QPainter &p, const QColor &color) {
              whiteOnDisc(p, color);
              check(p, 0.7);
          }}},
        {u"exclamationmark.triangle"_s,
         {{u"dialog-warning"_s},
          [](QPainter &p, const QColor &) {
              p.drawPolygon(QPolygonF{QPointF(0.5, 0.1), QPointF(0.92, 0.86), QPointF(0.08, 0.86)});
              p.drawLine(QPointF(0.5, 0.38), QPointF(0.5, 0.6));
              p.drawPoint(QPointF(0.5, 0.74));
          }}},
        {u"arrow.down.circle"_s,
         {{u"folder-download"_s, u"go-down"_s},
          [](QPainter &p, const QColor &) {
              circle(p);
              p.drawLine(QPointF(0.5, 0.28), QPointF(0.5, 0.7));
              p.drawPolyline(QList<QPointF>{QPointF(0.34, 0.54), QPointF(0.5, 0.7), QPointF(0.66, 0.54)});
          }}},
        {u"trash"_s,
         {{u"edit-delete"_s, u"user-trash"_s},
          [](QPainter &p, const QColor &) {
              p.drawLine(QPointF(0.15, 0.24), QPointF(0.85, 0.24));
              p.drawPolyline(
                  QList<QPointF>{QPointF(0.38, 0.24), QPointF(0.38, 0.12), QPointF(0.62, 0.12), QPointF(0.62, 0.24)});
              p.drawPolygon(QPolygonF{QPointF(0.24, 0.24), QPointF(0.3, 0.9), QPointF(0.7, 0.9), QPointF(0.76, 0.24)});
              p.drawLine(QPointF(0.42, 0.38), QPointF(0.42, 0.76));
              p.drawLine(QPointF(0.58, 0.38), QPointF(0.58, 0.76));
          }}},
        {u"pencil"_s,
         {{u"document-edit"_s, u"edit-rename"_s, u"accessories-text-editor"_s},
          [](QPainter &p, const QColor &) {
              p.drawPolygon(QPolygonF{QPointF(0.68, 0.12), QPointF(0.88, 0.32), QPointF(0.36, 0.84),
                                      QPointF(0.12, 0.88), QPointF(0.16, 0.64)});
              p.drawLine(QPointF(0.58, 0.22), QPointF(0.78, 0.42));
          }}},
        {u"waveform"_s,
         {{u"audio-x-generic"_s, u"audio-volume-high"_s},
          [](QPainter &p, const QColor &) {
              const qreal heights[] = {0.24, 0.6, 0.8, 0.44, 0.2};
              for (int i = 0; i < 5; ++i) {
                  const qreal x = 0.14 + i * 0.18;
                  p.drawLine(QPointF(x, 0.5 - heights[i] / 2), QPointF(x, 0.5 + heights[i] / 2));
              }
          }}},
        {u"info.circle"_s,
         {{u"dialog-information"_s},
          [](QPainter &p, const QColor &) {
              circle(p);
              p.drawPoint(QPointF(0.5, 0.32));
              p.drawLine(QPointF(0.5, 0.45), QPointF(0.5, 0.7));
          }}},
        {u"antenna.radiowaves.left.and.right"_s,
         {{u"network-wireless"_s},
          [](QPainter &p, const QColor &) {
              p.drawLine(QPointF(0.5, 0.5), QPointF(0.5, 0.9));
              p.drawPoint(QPointF(0.5, 0.4));
              p.drawArc(QRectF(0.3, 0.2, 0.4, 0.4), 120 * 16, 120 * 16);
              p.drawArc(QRectF(0.3, 0.2, 0.4, 0.4), -60 * 16, 120 * 16);
              p.drawArc(QRectF(0.1, 0.0, 0.8, 0.8), 125 * 16, 110 * 16);
              p.drawArc(QRectF(0.1, 0.0, 0.8, 0.8), -55 * 16, 110 * 16);
          }}},
        {u"mic.fill"_s,
         {{u"audio-input-microphone"_s},
          [](QPainter &p, const QColor &color) {
              microphone(p, color, QRectF(0.36, 0.08, 0.28, 0.5), QRectF(0.24, 0.26, 0.52, 0.46), 0.9);
          }}},
        {u"character.book.closed"_s,
         {{u"accessories-dictionary"_s},
          [](QPainter &p, const QColor &) {
              p.drawRoundedRect(QRectF(0.2, 0.1, 0.6, 0.8), 0.06, 0.06);
              p.drawLine(QPointF(0.32, 0.1), QPointF(0.32, 0.9));
              p.drawLine(QPointF(0.44, 0.32), QPointF(0.68, 0.32));
          }}},
        {u"cpu"_s,
         {{u"cpu"_s, u"computer"_s},
          [](QPainter &p, const QColor &) {
              p.drawRect(QRectF(0.24, 0.24, 0.52, 0.52));
              p.drawRect(QRectF(0.4, 0.4, 0.2, 0.2));
              for (const qreal t : {0.36, 0.5, 0.64}) {
                  p.drawLine(QPointF(t, 0.08), QPointF(t, 0.24));
                  p.drawLine(QPointF(t, 0.76), QPointF(t, 0.92));
                  p.drawLine(QPointF(0.08, t), QPointF(0.24, t));
                  p.drawLine(QPointF(0.76, t), QPointF(0.92, t));
              }
          }}},
        {u"gearshape"_s,
         {{u"preferences-system"_s},
          [](QPainter &p, const QColor &) {
              p.drawEllipse(QRectF(0.22, 0.22, 0.56, 0.56));
              p.drawEllipse(QRectF(0.4, 0.4, 0.2, 0.2));
              for (int i = 0; i < 8; ++i) {
                  p.save();
                  p.translate(0.5, 0.5);
                  p.rotate(i * 45.0);
                  p.drawLine(QPointF(0, -0.28), QPointF(0, -0.42));
                  p.restore();
              }
          }}},
        {u"lock.shield"_s,
         {{u"security-high"_s, u"channel-secure"_s},
          [](QPainter &p, const QColor &) {
              QPainterPath shield;
              shield.moveTo(0.5, 0.06);
              shield.lineTo(0.86, 0.2);
              shield.cubicTo(0.86, 0.56, 0.72, 0.8, 0.5, 0.94);
              shield.cubicTo(0.28, 0.8, 0.14, 0.56, 0.14, 0.2);
              shield.closeSubpath();
              p.drawPath(shield);
              p.drawRoundedRect(QRectF(0.36, 0.46, 0.28, 0.22), 0.03, 0.03);
              p.drawArc(QRectF(0.4, 0.3, 0.2, 0.3), 0, 180 * 16);
          }}},
        {u"hand.raised.fill"_s,
         {{},
          [](QPainter &p, const QColor &color) {
              p.setBrush(color);
              const std::pair<qreal, qreal> fingers[] = {{0.3, 0.22}, {0.42, 0.1}, {0.54, 0.12}, {0.66, 0.2}};
              for (const auto &[x, top] : fingers)
                  p.drawRoundedRect(QRectF(x - 0.05, top, 0.1, 0.5), 0.05, 0.05);
              QPainterPath palm;
              palm.moveTo(0.25, 0.5);
              palm.lineTo(0.71, 0.5);
              palm.lineTo(0.71, 0.66);
              palm.cubicTo(0.71, 0.84, 0.6, 0.92, 0.48, 0.92);
              palm.cubicTo(0.36, 0.92, 0.28, 0.84, 0.25, 0.72);
              palm.closeSubpath();
              p.drawPath(palm);
              p.drawLine(QPointF(0.25, 0.72), QPointF(0.12, 0.52));
          }}},
        {u"mic.circle.fill"_s,
         {{},
          [](QPainter &p, const QColor &color) {
              whiteOnDisc(p, color);
              microphone(p, Qt::white, QRectF(0.42, 0.24, 0.16, 0.3), QRectF(0.34, 0.34, 0.32, 0.3), 0.74);
          }}},
        {u"doc.text"_s,
         {{u"text-x-generic"_s},
          [](QPainter &p, const QColor &) {
              p.drawPolygon(QPolygonF{QPointF(0.2, 0.08), QPointF(0.6, 0.08), QPointF(0.8, 0.28), QPointF(0.8, 0.92),
                                      QPointF(0.2, 0.92)});
              for (const qreal y : {0.42, 0.56, 0.7})
                  p.drawLine(QPointF(0.32, y), QPointF(0.68, y));
          }}},
        {u"record.circle"_s,
         {{u"media-record"_s},
          [](QPainter &p, const QColor &color) {
              circle(p);
              p.setBrush(color);
              p.drawEllipse(QRectF(0.3, 0.3, 0.4, 0.4));
          }}},
        {u"pause.fill"_s,
         {{u"media-playback-pause"_s},
          [](QPainter &p, const QColor &color) {
              p.setBrush(color);
              p.drawRoundedRect(QRectF(0.24, 0.16, 0.16, 0.68), 0.03, 0.03);
              p.drawRoundedRect(QRectF(0.6, 0.16, 0.16, 0.68), 0.03, 0.03);
          }}},
        {u"stop.fill"_s,
         {{u"media-playback-stop"_s},
          [](QPainter &p, const QColor &color) {
              p.setBrush(color);
              p.drawRoundedRect(QRectF(0.2, 0.2, 0.6, 0.6), 0.06, 0.06);
          }}},
        {u"play.fill"_s,
         {{u"media-playback-start"_s},
          [](QPainter &p, const QColor &color) {
              p.setBrush(color);
              p.drawPolygon(QPolygonF{QPointF(0.26, 0.14), QPointF(0.84, 0.5), QPointF(0.26, 0.86)});
          }}},
        {u"speaker.wave.2.fill"_s,
         {{u"audio-volume-high"_s, u"audio-speakers"_s},
          [](QPainter &p, const QColor &color) {
              p.setBrush(color);
              p.drawPolygon(QPolygonF{QPointF(0.08, 0.38), QPointF(0.24, 0.38), QPointF(0.46, 0.18),
                                      QPointF(0.46, 0.82), QPointF(0.24, 0.62), QPointF(0.08, 0.62)});
              p.setBrush(Qt::NoBrush);
              p.drawArc(QRectF(0.42, 0.34, 0.2, 0.32), -60 * 16, 120 * 16);
              p.drawArc(QRectF(0.4, 0.2, 0.4, 0.6), -60 * 16, 120 * 16);
          }}},
        {u"person.2.fill"_s,
         {{u"system-users"_s, u"user-group"_s},
          [](QPainter &p, const QColor &color) {
              p.setBrush(color);
              p.drawEllipse(QRectF(0.52, 0.2, 0.24, 0.24));
              p.drawChord(QRectF(0.42, 0.5, 0.46, 0.46), 0, 180 * 16);
              p.drawEllipse(QRectF(0.2, 0.14, 0.28, 0.28));
              p.drawChord(QRectF(0.08, 0.48, 0.52, 0.52), 0, 180 * 16);
          }}},
        {u"waveform.badge.mic"_s,
         {{},
          [](QPainter &p, const QColor &color) {
              const qreal heights[] = {0.2, 0.5, 0.7, 0.36};
              for (int i = 0; i < 4; ++i) {
                  const qreal x = 0.1 + i * 0.14;
                  p.drawLine(QPointF(x, 0.42 - heights[i] / 2), QPointF(x, 0.42 + heights[i] / 2));
              }
              microphone(p, color, QRectF(0.7, 0.5, 0.12, 0.24), QRectF(0.64, 0.58, 0.24, 0.24), 0.9);
          }}},
        {u"doc.on.doc"_s,
         {{u"edit-copy"_s},
          [](QPainter &p, const QColor &) {
              p.drawRoundedRect(QRectF(0.14, 0.08, 0.48, 0.6), 0.05, 0.05);
              p.drawRoundedRect(QRectF(0.38, 0.32, 0.48, 0.6), 0.05, 0.05);
          }}},
        {u"folder"_s,
         {{u"folder"_s, u"folder-open"_s},
          [](QPainter &p, const QColor &) {
              p.drawPolygon(QPolygonF{QPointF(0.08, 0.2), QPointF(0.38, 0.2), QPointF(0.46, 0.3), QPointF(0.92, 0.3),
                                      QPointF(0.92, 0.82), QPointF(0.08, 0.82)});
              p.drawLine(QPointF(0.08, 0.4), QPointF(0.92, 0.4));
          }}},
        {u"plus.circle"_s,
         {{u"list-add"_s},
          [](QPainter &p, const QColor &) {
              circle(p);
              p.drawLine(QPointF(0.5, 0.3), QPointF(0.5, 0.7));
              p.drawLine(QPointF(0.3, 0.5), QPointF(0.7, 0.5));
          }}},
        {u"list.bullet"_s,
         {{u"format-list-unordered"_s, u"view-list"_s},
          [](QPainter &p, const QColor &) {
              for (const qreal y : {0.24, 0.5, 0.76}) {
                  p.drawPoint(QPointF(0.16, y));
                  p.drawLine(QPointF(0.34, y), QPointF(0.88, y));
              }
          }}},
        {u"checkmark.seal"_s,
         {{},
          [](QPainter &p, const QColor &) {
              QPolygonF seal;
              for (int i = 0; i < 24; ++i) {
                  const qreal radius = i % 2 ? 0.36 : 0.44;
                  const qreal angle = i * std::numbers::pi / 12;
                  seal << QPointF(0.5 + radius * std::cos(angle), 0.5 + radius * std::sin(angle));
              }
              p.drawPolygon(seal);
              check(p, 0.6);
          }}},
        {u"checklist"_s,
         {{},
          [](QPainter &p, const QColor &) {
              for (const qreal y : {0.26, 0.62}) {
                  p.drawPolyline(QList<QPointF>{QPointF(0.1, y), QPointF(0.18, y + 0.08), QPointF(0.32, y - 0.08)});
                  p.drawLine(QPointF(0.44, y), QPointF(0.9, y));
              }
              p.drawLine(QPointF(0.44, 0.44), QPointF(0.9, 0.44));
              p.drawLine(QPointF(0.44, 0.8), QPointF(0.9, 0.8));
          }}},
        {u"square"_s,
         {{}, [](QPainter &p, const QColor &) { p.drawRoundedRect(QRectF(0.16, 0.16, 0.68, 0.68), 0.1, 0.1); }}},
    };
    return table;
}

QPixmap render(const Symbol &symbol, const QColor &color, int side)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(side, side);
    QPen pen(color, side >= 24 ? 0.07 : 0.1);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    symbol.draw(painter, color);
    return pixmap;
}

} // namespace

namespace SymbolIcon {

QStringList themeNames(const QString &symbol)
{
    return symbols().value(symbol).themeNames;
}

QIcon drawn(const QString &symbol, const QColor &color)
{
    const auto it = symbols().constFind(symbol);
    if (it == symbols().constEnd())
        return {};
    const QColor ink = color.isValid() ? color : QApplication::palette().color(QPalette::WindowText);
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 64})
        icon.addPixmap(render(*it, ink, side));
    return icon;
}

QIcon icon(const QString &symbol, const QColor &color)
{
    for (const QString &name : themeNames(symbol)) {
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    return drawn(symbol, color);
}

} // namespace SymbolIcon
