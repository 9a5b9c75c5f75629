#include "ui/main/pages/LogsPageView.h"

#include "foundation/FileLogger.h"
#include "ui/common/FocusRing.h"
#include "ui/common/PageStyle.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

LogsPageView::LogsPageView(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"LogsPageView"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(u"logContents"_s);
    m_text->setAccessibleName(u"Log"_s);
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Read by the keyboard as any text is: a Tab stop, which Tab also leaves.
    m_text->setFocusPolicy(Qt::StrongFocus);
    m_text->setTabChangesFocus(true);
    m_text->setFrameShape(QFrame::NoFrame);
    // Without a frame the style marks no focus: the ring lies in the document's margin.
    FocusRing::attach(m_text);
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_text->setFont(PageStyle::monospacedFont(PageStyle::captionFont(font()).pointSizeF()));
    m_text->setPlaceholderText(u"No log entries yet."_s);
    m_text->document()->setDocumentMargin(8);
    layout->addWidget(m_text, 1);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(8, 8, 8, 8);
    const auto button = [this](const QString &text, const QString &name, const QString &accessibleName) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setAccessibleName(accessibleName);
        b->setAutoDefault(false);
        return b;
    };
    m_copy = button(u"Copy"_s, u"copy"_s, u"Copy log"_s);
    m_clear = button(u"Clear"_s, u"clear"_s, u"Clear log"_s);
    auto *refreshButton = button(u"Refresh"_s, u"refresh"_s, u"Refresh log"_s);
    buttons->addWidget(m_copy);
    buttons->addWidget(m_clear);
    buttons->addStretch();
    buttons->addWidget(refreshButton);
    layout->addLayout(buttons);

    setLogContents({});
    connect(m_copy, &QPushButton::clicked, this, &LogsPageView::copy);
    connect(m_clear, &QPushButton::clicked, this, &LogsPageView::clear);
    connect(refreshButton, &QPushButton::clicked, this, &LogsPageView::refresh);
}

void LogsPageView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_appeared)
        return;
    m_appeared = true;
    setLogContents(FileLogger::shared().readLog());
    // Once laid out, the end of the log is in view.
    QTimer::singleShot(0, this, [this] {
        QScrollBar *bar = m_text->verticalScrollBar();
        bar->setValue(bar->maximum());
    });
}

void LogsPageView::copy()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_logContents);
}

void LogsPageView::clear()
{
    FileLogger::shared().clearLog();
    setLogContents({});
}

void LogsPageView::refresh()
{
    // New text, same place: a refresh does not jump to the end.
    const int position = m_text->verticalScrollBar()->value();
    setLogContents(FileLogger::shared().readLog());
    m_text->verticalScrollBar()->setValue(position);
}

void LogsPageView::setLogContents(const QString &text)
{
    m_logContents = text;
    m_text->setPlainText(text);
    m_copy->setEnabled(!text.isEmpty());
    m_clear->setEnabled(!text.isEmpty());
}
