#pragma once

#include <QColor>
#include <QLabel>
#include <QList>
#include <QWidget>

class QFrame;
class QPushButton;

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
QLabel *symbolLabel(const QString &symbol, const QColor &color, int side, QWidget *parent = nullptr);
/// A push button with `symbol` before `title`, which is also its accessible name.
QPushButton *button(const QString &title, const QString &symbol, const QString &objectName, QWidget *parent = nullptr);
/// A thin horizontal line across the width.
QFrame *divider(QWidget *parent);

/// A word-wrapped label that asks its layout for the height of its text at its current
/// width, where a plain QLabel guesses a narrower shape and leaves gaps below short texts.
class WrappedLabel : public QLabel
{
public:
    explicit WrappedLabel(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
};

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
