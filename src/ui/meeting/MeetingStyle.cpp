#include "ui/meeting/MeetingStyle.h"

#include "ui/common/SymbolIcon.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QResizeEvent>

namespace MeetingStyle {

QColor orange()
{
    return QColor(0xf0, 0x8c, 0x1a);
}

QColor blue()
{
    return QColor(0x1f, 0x6f, 0xe0);
}

const QList<QColor> &speakerPalette()
{
    static const QList<QColor> colors{
        blue(),                   // blue
        QColor(0x2e, 0x9d, 0x4b), // green
        orange(),                 // orange
        QColor(0x9b, 0x4d, 0xca), // purple
        QColor(0xe0, 0x3e, 0x7c), // pink
        QColor(0x1a, 0xa3, 0xc4), // cyan
        QColor(0x53, 0x4b, 0xd6), // indigo
        QColor(0x16, 0xb0, 0x9a), // mint
    };
    return colors;
}

QColor accent()
{
    return QApplication::palette().color(QPalette::Highlight);
}

QLabel *symbolLabel(const QString &symbol, const QColor &color, int side, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(SymbolIcon::drawn(symbol, color).pixmap(side, side));
    label->setFixedSize(side, side);
    return label;
}

QPushButton *button(const QString &title, const QString &symbol, const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(SymbolIcon::icon(symbol), title, parent);
    button->setObjectName(objectName);
    button->setAccessibleName(title);
    return button;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

WrappedLabel::WrappedLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QSize WrappedLabel::sizeHint() const
{
    QSize hint = QLabel::sizeHint();
    if (width() > 0)
        hint.setHeight(heightForWidth(width()));
    return hint;
}

QSize WrappedLabel::minimumSizeHint() const
{
    return {QLabel::minimumSizeHint().width(), sizeHint().height()};
}

void WrappedLabel::resizeEvent(QResizeEvent *event)
{
    const bool widthChanged = event->size().width() != event->oldSize().width();
    QLabel::resizeEvent(event);
    if (widthChanged)
        updateGeometry();
}

Dot::Dot(const QColor &color, int side, QWidget *parent) : QWidget(parent), m_color(color)
{
    setFixedSize(side, side);
}

void Dot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(rect());
}

} // namespace MeetingStyle
