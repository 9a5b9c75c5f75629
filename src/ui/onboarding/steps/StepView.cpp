#include "ui/onboarding/steps/StepView.h"

#include "ui/common/PageStyle.h"
#include "ui/common/SymbolIcon.h"
#include "ui/onboarding/steps/StepParts.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

StepView::StepView(const QString &symbol, const QString &title, const QString &explanation, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_symbolColor(QApplication::palette().color(QPalette::Highlight))
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(20, 20, 20, 20);
    m_column->setSpacing(20);
    m_column->addStretch();

    m_symbolLabel = new QLabel(this);
    m_symbolLabel->setObjectName(u"symbol"_s);
    m_symbolLabel->setAlignment(Qt::AlignCenter);
    drawSymbol();
    m_column->addWidget(m_symbolLabel, 0, Qt::AlignHCenter);

    m_title = new QLabel(title, this);
    m_title->setObjectName(u"title"_s);
    m_title->setFont(PageStyle::titleFont(m_title->font()));
    m_title->setAlignment(Qt::AlignCenter);
    m_column->addWidget(m_title, 0, Qt::AlignHCenter);

    m_explanation = new QLabel(explanation, this);
    m_explanation->setObjectName(u"explanation"_s);
    m_explanation->setAlignment(Qt::AlignCenter);
    StepParts::wrapAt(m_explanation, textWidth);
    PageStyle::setTextColor(m_explanation, PageStyle::secondaryColor());
    m_column->addWidget(m_explanation, 0, Qt::AlignHCenter);

    m_column->addStretch();
}

QString StepView::title() const
{
    return m_title->text();
}

QString StepView::explanation() const
{
    return m_explanation->text();
}

QWidget *StepView::initialFocus() const
{
    for (QWidget *widget = nextInFocusChain(); widget && widget != this; widget = widget->nextInFocusChain()) {
        if (!isAncestorOf(widget))
            continue;
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() && widget->isVisibleTo(this))
            return widget;
    }
    return nullptr;
}

void StepView::reportDoneOnAppearing()
{
    // After the show has finished: the wizard may replace this step when it hears of it.
    QTimer::singleShot(0, this, [this] {
        m_reportingOnAppearing = true;
        Q_EMIT completed();
        m_reportingOnAppearing = false;
    });
}

void StepView::addItem(QWidget *item)
{
    // Before the closing stretch.
    m_column->insertWidget(m_column->count() - 1, item, 0, Qt::AlignHCenter);
}

void StepView::setExplanation(const QString &text)
{
    StepParts::setWrappedText(m_explanation, text);
}

void StepView::setSymbolColor(const QColor &color)
{
    if (color == m_symbolColor)
        return;
    m_symbolColor = color;
    drawSymbol();
}

void StepView::setSymbolShown(bool shown)
{
    m_symbolLabel->setVisible(shown);
}

void StepView::drawSymbol()
{
    // Drawn, not themed: the colour tells whether the permission is held.
    m_symbolLabel->setPixmap(SymbolIcon::drawn(m_symbol, m_symbolColor).pixmap(symbolSize, symbolSize));
}

void StepView::showEvent(QShowEvent *event)
{
    ++m_appearances;
    QWidget::showEvent(event);
}
