#include "ui/onboarding/steps/StepParts.h"

#include "ui/common/FocusRing.h"
#include "ui/common/PageStyle.h"
#include "ui/common/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

void fitHeight(QLabel *label, int width)
{
    // An empty label has no height for any width (-1): it takes none.
    label->setFixedHeight(std::max(0, label->heightForWidth(width)));
}

} // namespace

namespace StepParts {

QWidget *column(const QString &objectName, int spacing, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(objectName);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return box;
}

void addCentred(QWidget *column, std::initializer_list<QWidget *> items)
{
    auto *layout = static_cast<QVBoxLayout *>(column->layout());
    for (QWidget *item : items)
        layout->addWidget(item, 0, Qt::AlignHCenter);
}

void wrapAt(QLabel *label, int width)
{
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // Fixed: a wrapping label left to its size hint is laid out too narrow and too short.
    label->setFixedWidth(width);
    fitHeight(label, width);
}

void setWrappedText(QLabel *label, const QString &text)
{
    label->setText(text);
    fitHeight(label, label->width());
}

QWidget *successLabel(const QString &objectName, const QString &text, QWidget *parent)
{
    auto *label = new QWidget(parent);
    label->setObjectName(objectName);
    auto *row = new QHBoxLayout(label);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *mark = new QLabel(label);
    const int side = label->fontMetrics().height();
    mark->setPixmap(SymbolIcon::drawn(u"checkmark.circle.fill"_s, PageStyle::green()).pixmap(side, side));
    auto *words = new QLabel(text, label);
    words->setObjectName(objectName + u"Text"_s);
    words->setFont(PageStyle::headlineFont(words->font()));
    PageStyle::setTextColor(words, PageStyle::green());
    row->addWidget(mark);
    row->addWidget(words);
    return label;
}

QWidget *waitingColumn(const QString &objectName, const QString &text, QWidget *parent)
{
    QWidget *waiting = column(objectName, 8, parent);
    // It holds the keyboard while the button it replaced is gone, named and ringed.
    waiting->setAccessibleName(text);
    waiting->layout()->setContentsMargins(FocusRing::room, FocusRing::room, FocusRing::room, FocusRing::room);
    FocusRing::attach(waiting);
    auto *progress = new QProgressBar(waiting);
    progress->setRange(0, 0); // indeterminate
    progress->setTextVisible(false);
    progress->setFixedSize(120, 8);
    progress->setAccessibleName(text);
    auto *label = new QLabel(text, waiting);
    label->setObjectName(objectName + u"Text"_s);
    PageStyle::makeCaption(label);
    label->setAlignment(Qt::AlignCenter);
    wrapAt(label, 320);
    addCentred(waiting, {progress, label});
    return waiting;
}

QPushButton *button(const QString &objectName, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setAccessibleName(text);
    button->setAutoDefault(false);
    return button;
}

QPushButton *prominentButton(const QString &objectName, const QString &text, QWidget *parent)
{
    QPushButton *filled = button(objectName, text, parent);
    PageStyle::makeProminent(filled);
    return filled;
}

} // namespace StepParts
