#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

/// The column every setup step shares: a large symbol, a title, an explanation and the step's
/// own items, centred between flexible space. Built anew each time the wizard shows the step.
/// Main thread.
class StepView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int symbolSize = 48;
    static constexpr int textWidth = 360;

    StepView(const QString &symbol, const QString &title, const QString &explanation, QWidget *parent = nullptr);

    QString title() const;
    QString explanation() const;
    /// Where the keyboard starts when the step comes on screen: its first control that takes
    /// Tab focus, or nothing.
    virtual QWidget *initialFocus() const;
    /// After reporting completion the step still shows something to read (the wizard then
    /// waits for Next instead of moving on at once).
    virtual bool holdsWhenCompleted() const { return false; }
    /// The completion being reported comes from the step's first appearance (what it asks for
    /// was already there), not from something done on it.
    bool isReportingOnAppearing() const { return m_reportingOnAppearing; }

Q_SIGNALS:
    /// The step is done; the wizard moves on. May come more than once.
    void completed();

protected:
    /// Appends an item below the explanation, centred.
    void addItem(QWidget *item);
    void setExplanation(const QString &text);
    void setSymbolColor(const QColor &color);
    /// The symbol gives way when the step's own items need its room.
    void setSymbolShown(bool shown);
    /// True the first time the step comes on screen (the show event of its first appearance).
    bool isFirstAppearance() const { return m_appearances == 1; }
    /// Reports completion once the show has finished, as done on appearing.
    void reportDoneOnAppearing();
    void showEvent(QShowEvent *event) override;

private:
    void drawSymbol();

    QString m_symbol;
    QColor m_symbolColor;
    QLabel *m_symbolLabel;
    QLabel *m_title;
    QLabel *m_explanation;
    QVBoxLayout *m_column;
    int m_appearances = 0;
    bool m_reportingOnAppearing = false;
};
