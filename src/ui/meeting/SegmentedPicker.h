#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QButtonGroup;

/// A labelled row of exclusive buttons, one per option, each with a symbol and a title, named
/// "<label in lower case>-<tag>". Only a person's choice is announced; setting the shown
/// option from code is silent. The chosen button is filled in the accent colour. The row is one
/// accessible group named by its label; each button reports whether it is the chosen one.
/// Main thread.
class SegmentedPicker : public QWidget
{
    Q_OBJECT
public:
    struct Option
    {
        QString tag;
        QString title;
        QString symbol; ///< none: title only
    };

    SegmentedPicker(const QString &label, const QList<Option> &options, QWidget *parent = nullptr);

    QString current() const;
    /// Shows `tag` as chosen, without announcing it.
    void setCurrent(const QString &tag);

Q_SIGNALS:
    /// A person chose the option with `tag`.
    void chosen(const QString &tag);

private:
    QList<Option> m_options;
    QButtonGroup *m_group;
};
