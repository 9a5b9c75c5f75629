#include "ui/meeting/MeetingSummaryView.h"

#include "ui/common/FocusRing.h"
#include "ui/common/PageStyle.h"
#include "ui/common/SymbolIcon.h"
#include "ui/meeting/MeetingStyle.h"
#include "ui/meeting/MeetingTimeText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int columnSpacing = 16;
constexpr int rowSpacing = 8;

QLabel *textLabel(const QString &text, QWidget *parent)
{
    return new MeetingStyle::WrappedLabel(text, parent);
}

/// A row of a symbol and a text, aligned at the top. The bullet of a key point is a 5-pixel
/// dot 6 pixels down; the marks of the other lists are symbols 14 points high.
QWidget *itemRow(const QString &text, const QString &symbol, const QColor &color, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(rowSpacing);
    if (symbol.isEmpty()) {
        auto *bullet = new QWidget(row);
        auto *bulletLayout = new QVBoxLayout(bullet);
        bulletLayout->setContentsMargins(0, 6, 0, 0);
        bulletLayout->addWidget(new MeetingStyle::Dot(color, 5, bullet));
        bulletLayout->addStretch();
        layout->addWidget(bullet, 0, Qt::AlignTop);
    } else {
        const int side = qRound(14 * row->logicalDpiY() / 72.0);
        layout->addWidget(MeetingStyle::symbolLabel(symbol, color, side, row), 0, Qt::AlignTop);
    }
    auto *label = textLabel(text, row);
    label->setObjectName(u"item"_s);
    // No alignment flag here: it would keep the label from taking its height for the width.
    layout->addWidget(label, 1);
    return row;
}

QWidget *sectionHeader(const QString &title, const QString &symbol, QWidget *parent)
{
    auto *header = new QWidget(parent);
    auto *layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *label = new QLabel(title, header);
    label->setObjectName(u"sectionTitle"_s);
    label->setFont(PageStyle::headlineFont(label->font()));
    const int side = QFontMetrics(label->font()).height();
    layout->addWidget(MeetingStyle::symbolLabel(symbol, header->palette().color(QPalette::WindowText), side, header));
    layout->addWidget(label);
    layout->addStretch();
    return header;
}

/// The disclosure's mark, folded or open, beside the document symbol.
QIcon disclosureIcon(const QWidget *widget, bool open)
{
    const int side = widget->fontMetrics().height();
    QPixmap pixmap(2 * side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QStyleOption option;
    option.initFrom(widget);
    option.rect = QRect(0, 0, side, side);
    widget->style()->drawPrimitive(open ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowRight, &option,
                                   &painter, widget);
    painter.drawPixmap(side, 0,
                       SymbolIcon::drawn(u"doc.text"_s, widget->palette().color(QPalette::WindowText)).pixmap(side));
    return QIcon(pixmap);
}

} // namespace

MeetingSummaryView::MeetingSummaryView(const MeetingSummary &summary, QWidget *parent)
    : QScrollArea(parent), m_summary(summary)
{
    setObjectName(u"meetingSummary"_s);
    setAccessibleName(u"Meeting summary"_s);
    // A Tab stop, for scrolling by keyboard; without a frame it would show no focus.
    FocusRing::attach(this);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setSpacing(columnSpacing);

    auto *header = new QWidget(content);
    header->setObjectName(u"summaryHeader"_s);
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(4);
    auto *title = textLabel(summary.title, header);
    title->setObjectName(u"summaryTitle"_s);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setBold(true);
    title->setFont(titleFont);
    headerLayout->addWidget(title);
    auto *when = textLabel(formattedDate(summary.date) + u" | "_s + formattedDuration(summary.duration), header);
    when->setObjectName(u"summaryDate"_s);
    PageStyle::setTextColor(when, PageStyle::secondaryColor());
    QFont subheadline = when->font();
    subheadline.setPointSizeF(subheadline.pointSizeF() * 0.92);
    when->setFont(subheadline);
    headerLayout->addWidget(when);
    column->addWidget(header);
    column->addWidget(MeetingStyle::divider(content));

    const QColor ink = palette().color(QPalette::WindowText);
    addSection(column, u"keyPoints"_s, u"Key Points"_s, u"list.bullet"_s, summary.keyPoints, {}, ink);
    addSection(column, u"decisions"_s, u"Decisions"_s, u"checkmark.seal"_s, summary.decisions,
               u"checkmark.circle.fill"_s, PageStyle::green());
    addSection(column, u"actionItems"_s, u"Action Items"_s, u"checklist"_s, summary.actionItems, u"square"_s,
               MeetingStyle::blue());
    column->addWidget(MeetingStyle::divider(content));

    m_disclosure = new QToolButton(content);
    m_disclosure->setObjectName(u"fullTranscriptToggle"_s);
    m_disclosure->setText(u"Full Transcript"_s);
    m_disclosure->setAccessibleName(u"Full Transcript"_s);
    m_disclosure->setCheckable(true);
    m_disclosure->setAutoRaise(true);
    // A disclosure, not a push button: the mark shows whether it is open. The padding leaves
    // room for the focus ring, which the style sheet's button draws none of.
    m_disclosure->setStyleSheet(
        u"QToolButton { border: none; background: transparent; padding: %1px; }"_s.arg(FocusRing::room));
    FocusRing::attach(m_disclosure);
    m_disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_disclosure->setFont(PageStyle::headlineFont(m_disclosure->font()));
    const int side = m_disclosure->fontMetrics().height();
    m_disclosure->setIconSize(QSize(2 * side, side));
    connect(m_disclosure, &QToolButton::toggled, this, &MeetingSummaryView::setShowFullTranscript);
    column->addWidget(m_disclosure, 0, Qt::AlignLeft);

    m_transcript = textLabel(summary.fullTranscript, content);
    m_transcript->setObjectName(u"fullTranscript"_s);
    m_transcript->setAccessibleName(u"Full Transcript"_s);
    m_transcript->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_transcript->setContentsMargins(0, 8, 0, 0);
    m_transcript->setVisible(false);
    column->addWidget(m_transcript);
    column->addStretch();
    setWidget(content);
    setShowFullTranscript(false);
}

void MeetingSummaryView::addSection(QVBoxLayout *column, const QString &objectName, const QString &title,
                                    const QString &symbol, const QStringList &items, const QString &itemSymbol,
                                    const QColor &itemColor)
{
    if (items.isEmpty())
        return;
    // Header and rows keep the column's spacing; the group lets assistive tools read the
    // section as one, named by its header.
    auto *section = new QWidget(column->parentWidget());
    section->setObjectName(objectName);
    section->setAccessibleName(title);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(columnSpacing);
    layout->addWidget(sectionHeader(title, symbol, section));
    for (const QString &item : items)
        layout->addWidget(itemRow(item, itemSymbol, itemColor, section));
    column->addWidget(section);
}

void MeetingSummaryView::setShowFullTranscript(bool show)
{
    m_showFullTranscript = show;
    if (m_disclosure->isChecked() != show)
        m_disclosure->setChecked(show);
    m_disclosure->setIcon(disclosureIcon(m_disclosure, show));
    m_transcript->setVisible(show);
}

QString MeetingSummaryView::formattedDate(const QDateTime &date)
{
    return date.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s);
}

QString MeetingSummaryView::formattedDuration(double seconds)
{
    return MeetingTimeText::duration(seconds);
}
