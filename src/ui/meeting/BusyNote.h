#pragma once

#include <QWidget>

/// A spinner beside a short note in the caption style, for work that runs in place of a button
/// ("Transcribing again…"). It keeps the keyboard while that button is away, named by its text,
/// and then shows the focus ring; Space and Return press nothing on it. Main thread.
class BusyNote : public QWidget
{
    Q_OBJECT
public:
    explicit BusyNote(const QString &text, QWidget *parent = nullptr);
};
