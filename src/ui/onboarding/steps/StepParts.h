#pragma once

#include <QString>
#include <initializer_list>

class QLabel;
class QPushButton;
class QWidget;

/// Small pieces the setup steps' status rows share. Main thread.
namespace StepParts {

/// An empty column of widgets, `spacing` apart, without margins.
QWidget *column(const QString &objectName, int spacing, QWidget *parent);
/// Appends `items` to a column() one below the other, each centred.
void addCentred(QWidget *column, std::initializer_list<QWidget *> items);
/// Makes `label` wrap its plain text at `width` and keep the height its lines need.
void wrapAt(QLabel *label, int width);
/// Replaces a wrapping label's text and fits its height again.
void setWrappedText(QLabel *label, const QString &text);
/// A green check mark beside `text` in the headline style.
QWidget *successLabel(const QString &objectName, const QString &text, QWidget *parent);
/// A small indeterminate progress indicator above `text` in the caption style, named `text`. It
/// can hold the keyboard for a button that gave way to it, and then shows the focus ring.
QWidget *waitingColumn(const QString &objectName, const QString &text, QWidget *parent);
/// A button in the prominent (filled) style; its text is its accessible name.
QPushButton *prominentButton(const QString &objectName, const QString &text, QWidget *parent);
/// A button in the bordered (default) style; its text is its accessible name.
QPushButton *button(const QString &objectName, const QString &text, QWidget *parent);

} // namespace StepParts
