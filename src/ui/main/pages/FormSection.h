#pragma once

#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

/// One section of a grouped settings form: a header line, a framed box of rows and a footer
/// in the caption style. Header and footer are hidden while empty.
class FormSection : public QWidget
{
    Q_OBJECT
public:
    explicit FormSection(const QString &header = {}, QWidget *parent = nullptr);

    void setHeader(const QString &text);
    void setFooter(const QString &text);
    QString header() const;
    QString footer() const;
    /// The header line, for widgets placed beside the header text.
    QHBoxLayout *headerLayout() const { return m_headerLayout; }

    /// A row of `label` on the left and `control` on the right; returns the row, which
    /// shows and hides as one.
    QWidget *addRow(const QString &label, QWidget *control);
    /// A row holding `widget` across the full width; returns `widget`.
    QWidget *addRow(QWidget *widget);
    /// A row of several widgets side by side; returns the row.
    QWidget *addRow(std::initializer_list<QWidget *> widgets, int spacing = 8);

private:
    QLabel *m_header;
    QHBoxLayout *m_headerLayout;
    QVBoxLayout *m_rows;
    QLabel *m_footer;
};
