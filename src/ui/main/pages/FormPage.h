#pragma once

#include <QScrollArea>

class FormSection;
class QVBoxLayout;

/// A settings page laid out as a grouped form: sections one below the other, scrolling
/// when they do not fit.
class FormPage : public QScrollArea
{
    Q_OBJECT
public:
    explicit FormPage(QWidget *parent = nullptr);

protected:
    /// Appends a section below the others (before the closing stretch).
    FormSection *addSection(FormSection *section);
    /// Inserts a section at `index` among the sections.
    FormSection *insertSection(int index, FormSection *section);
    QWidget *content() const { return m_content; }

private:
    QWidget *m_content;
    QVBoxLayout *m_column;
};
