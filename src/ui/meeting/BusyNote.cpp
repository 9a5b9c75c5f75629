#include "ui/meeting/BusyNote.h"

#include "ui/common/FocusRing.h"
#include "ui/common/PageStyle.h"
#include "ui/meeting/BusyIndicator.h"

#include <QHBoxLayout>
#include <QLabel>

BusyNote::BusyNote(const QString &text, QWidget *parent) : QWidget(parent)
{
    setAccessibleName(text);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(FocusRing::room, FocusRing::room, FocusRing::room, FocusRing::room);
    layout->addWidget(new BusyIndicator(16, this));
    auto *note = new QLabel(text, this);
    note->setFont(PageStyle::captionFont(font()));
    note->setTextFormat(Qt::PlainText);
    note->setAlignment(Qt::AlignCenter);
    PageStyle::setTextColor(note, PageStyle::secondaryColor());
    layout->addWidget(note);
    FocusRing::attach(this);
}
