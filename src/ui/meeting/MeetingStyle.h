#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

class QFrame;
class QLabel;

/// The colours and small pieces the meeting views share.
namespace MeetingStyle {

QColor orange();
QColor blue();
/// The speakers' colours, in the order they are handed out: blue, green, orange, purple,
/// pink, cyan, indigo, mint.
const QList<QColor> &speakerPalette();
/// The palette's highlight colour.
QColor accent();

/// A label showing only `symbol` drawn in `color`, `side` pixels square.
QLabel *symbolLabel(const QString &symbol, const QColor &color, int side, QWidget *parent);
/// A thin horizontal line across the width.
QFrame *divider(QWidget *parent);

/// A filled circle.
class Dot : public QWidget
{
public:
    Dot(const QColor &color, int side, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

} // namespace MeetingStyle
