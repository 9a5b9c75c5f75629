#pragma once

#include <QString>
#include <QWidget>

class QPlainTextEdit;
class QPushButton;

/// The log viewer: the whole log file in one selectable block, at its end when the page
/// opens, with Copy, Clear and Refresh. It reads the file only then and on Refresh. Main thread.
class LogsPageView : public QWidget
{
    Q_OBJECT
public:
    explicit LogsPageView(QWidget *parent = nullptr);

    QString logContents() const { return m_logContents; }

    void copy();
    void clear();
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setLogContents(const QString &text);

    QString m_logContents;
    bool m_appeared = false;
    QPlainTextEdit *m_text;
    QPushButton *m_copy;
    QPushButton *m_clear;
};
