#include "ui/main/pages/DictionaryPageView.h"

#include "polish/DictionaryManager.h"
#include "ui/common/PageStyle.h"
#include "ui/common/SymbolIcon.h"
#include "ui/main/pages/EditEntrySheet.h"
#include "ui/main/pages/FormSection.h"
#include "ui/main/pages/TermRow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

DictionaryPageView::DictionaryPageView(DictionaryManager &manager, QWidget *parent)
    : QWidget(parent), m_manager(manager)
{
    setObjectName(u"DictionaryPageView"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(18);

    auto *add = new FormSection(u"Add Term"_s, this);
    m_newTerm = new QLineEdit(add);
    m_newTerm->setObjectName(u"newTerm"_s);
    m_newTerm->setAccessibleName(u"Term"_s);
    m_newTerm->setPlaceholderText(u"Term (e.g., Kubernetes)"_s);
    m_newPronunciation = new QLineEdit(add);
    m_newPronunciation->setObjectName(u"newPronunciation"_s);
    m_newPronunciation->setAccessibleName(u"Pronunciation hint"_s);
    m_newPronunciation->setPlaceholderText(u"Pronunciation hint (optional)"_s);
    m_newPronunciation->setMaximumWidth(200);
    m_add = new QPushButton(u"Add"_s, add);
    m_add->setObjectName(u"addEntry"_s);
    m_add->setAccessibleName(u"Add term"_s);
    m_add->setAutoDefault(false);
    m_add->setEnabled(false);
    add->addRow({m_newTerm, m_newPronunciation, m_add});
    layout->addWidget(add);

    m_termsSection = new FormSection(QString(), this);
    m_clearAll = new QPushButton(u"Clear All"_s, m_termsSection);
    m_clearAll->setObjectName(u"clearAll"_s);
    m_clearAll->setAccessibleName(u"Clear all terms"_s);
    m_clearAll->setFlat(true);
    m_clearAll->setAutoDefault(false);
    m_clearAll->setFont(PageStyle::captionFont(m_clearAll->font()));
    PageStyle::setTextColor(m_clearAll, PageStyle::red());
    m_termsSection->headerLayout()->addWidget(m_clearAll);
    m_empty = new QLabel(u"No terms added yet. Add specialized vocabulary, proper nouns, or technical terms that are "
                         u"often misrecognized."_s,
                         m_termsSection);
    m_empty->setObjectName(u"emptyText"_s);
    m_empty->setWordWrap(true);
    m_empty->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_empty->setContentsMargins(0, 8, 0, 8);
    PageStyle::setTextColor(m_empty, PageStyle::secondaryColor());
    m_termsSection->addRow(m_empty);
    // Rows of their own, not a list view's cells: their buttons stay visible to assistive tools.
    m_list = new QScrollArea(m_termsSection);
    m_list->setObjectName(u"terms"_s);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rows take the keyboard; the scroller itself is no Tab stop.
    m_list->setFocusPolicy(Qt::NoFocus);
    auto *rowsHost = new QWidget(m_list);
    rowsHost->setObjectName(u"termRows"_s);
    rowsHost->setAccessibleName(u"Terms"_s);
    m_rowsLayout = new QVBoxLayout(rowsHost);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    m_rowsLayout->addStretch();
    m_list->setWidget(rowsHost);
    m_termsSection->addRow(m_list);
    layout->addWidget(m_termsSection, 1);

    auto *info = new FormSection(QString(), this);
    auto *infoColumn = new QWidget(info);
    auto *infoLayout = new QVBoxLayout(infoColumn);
    infoLayout->setContentsMargins(0, 4, 0, 4);
    infoLayout->setSpacing(6);
    auto *infoTitle = new QWidget(infoColumn);
    auto *infoTitleLayout = new QHBoxLayout(infoTitle);
    infoTitleLayout->setContentsMargins(0, 0, 0, 0);
    auto *infoIcon = new QLabel(infoTitle);
    infoIcon->setPixmap(SymbolIcon::icon(u"info.circle"_s).pixmap(14, 14));
    auto *infoText = new QLabel(u"Terms are used in two ways:"_s, infoTitle);
    QFont medium = PageStyle::captionFont(infoText->font());
    medium.setWeight(QFont::Medium);
    infoText->setFont(medium);
    infoTitleLayout->addWidget(infoIcon);
    infoTitleLayout->addWidget(infoText, 1);
    infoLayout->addWidget(infoTitle);
    for (const QString &line : {u"1. As pronunciation hints for the speech recognizer to improve accuracy"_s,
                                u"2. As correction rules for the AI polisher to fix misrecognized words"_s}) {
        auto *label = new QLabel(line, infoColumn);
        PageStyle::makeCaption(label);
        infoLayout->addWidget(label);
    }
    info->addRow(infoColumn);
    layout->addWidget(info);
    // Takes the spare height while there is no list to give it to.
    layout->addStretch(0);

    rebuildList();

    connect(m_newTerm, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_add->setEnabled(!trimmed(text).isEmpty()); });
    // Return in either field adds the term, as the Add button does.
    connect(m_newTerm, &QLineEdit::returnPressed, this, &DictionaryPageView::addEntry);
    connect(m_newPronunciation, &QLineEdit::returnPressed, this, &DictionaryPageView::addEntry);
    connect(m_add, &QPushButton::clicked, this, &DictionaryPageView::addEntry);
    connect(m_clearAll, &QPushButton::clicked, this, &DictionaryPageView::clearAll);
    // Queued: a row's own trash button may be what changed the list, and the rebuild deletes it.
    connect(&m_manager, &DictionaryManager::entriesChanged, this, &DictionaryPageView::rebuildList,
            Qt::QueuedConnection);
}

QString DictionaryPageView::trimmed(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isHorizontalSpace(text.at(start)))
        ++start;
    while (end > start && isHorizontalSpace(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

void DictionaryPageView::addEntry()
{
    const QString term = trimmed(m_newTerm->text());
    if (term.isEmpty())
        return;
    const QWidget *focused = window()->focusWidget();
    const bool keyboardHere = focused == m_newTerm || focused == m_newPronunciation || focused == m_add;
    m_manager.addEntry(DictionaryEntry{QUuid::createUuid(), term, trimmed(m_newPronunciation->text())});
    // Emptied, the Add button disables itself, and Qt would hand the keyboard on to Clear All,
    // which the next Return would press. It goes back to the term, for the next one.
    m_newTerm->clear();
    m_newPronunciation->clear();
    if (keyboardHere)
        m_newTerm->setFocus(Qt::OtherFocusReason);
}

void DictionaryPageView::editEntry(const DictionaryEntry &entry)
{
    m_editingEntry = entry;
    m_sheet = new EditEntrySheet(
        entry,
        [this](const DictionaryEntry &edited) {
            // Once the list shows the change, the keyboard is on the term just edited.
            m_keyboardTo = edited.id;
            m_manager.updateEntry(edited);
        },
        window());
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_sheet, &QDialog::finished, this, [this] { m_editingEntry.reset(); });
    m_sheet->open();
}

void DictionaryPageView::clearAll()
{
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < m_manager.entries().size(); ++i)
        offsets.append(i);
    m_manager.deleteEntries(offsets);
}

void DictionaryPageView::deleteFrom(TermRow *row)
{
    // By term, not by place: the rows are redrawn later, and a repeat of the key that reaches the
    // old row meanwhile would otherwise delete the term that has moved into its place. A term
    // already gone is not deleted again.
    QSet<QUuid> ids;
    for (const TermRow *shown : std::as_const(m_rows)) {
        if (shown == row || (row->isSelected() && shown->isSelected()))
            ids.insert(shown->entry().id);
    }
    QList<qsizetype> offsets;
    const QList<DictionaryEntry> entries = m_manager.entries();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (ids.contains(entries.at(i).id))
            offsets.append(i);
    }
    if (!offsets.isEmpty())
        m_manager.deleteEntries(offsets);
}

void DictionaryPageView::select(TermRow *row, bool extend)
{
    for (TermRow *other : std::as_const(m_rows)) {
        if (other == row)
            other->setSelected(!extend || !other->isSelected());
        else if (!extend)
            other->setSelected(false);
    }
}

void DictionaryPageView::move(TermRow *row, int step)
{
    const qsizetype index = m_rows.indexOf(row) + step;
    if (index < 0 || index >= m_rows.size())
        return;
    TermRow *next = m_rows.at(index);
    select(next, false);
    next->setFocus(Qt::TabFocusReason);
    m_list->ensureWidgetVisible(next);
}

TermRow *DictionaryPageView::makeRow(const DictionaryEntry &entry)
{
    auto *row = new TermRow(entry);
    connect(row, &TermRow::editRequested, this, [this, row] { editEntry(row->entry()); });
    const QUuid id = entry.id;
    // The mouse deletes the row it was on; the keyboard the selection it belongs to. Neither asks.
    connect(row, &TermRow::deleteRequested, this, [this, id] { m_manager.deleteEntry(id); });
    connect(row, &TermRow::deleteKeyPressed, this, [this, row] { deleteFrom(row); });
    connect(row, &TermRow::moveRequested, this, [this, row](int step) { move(row, step); });
    connect(row, &TermRow::clicked, this, [this, row](bool extend) { select(row, extend); });
    return row;
}

void DictionaryPageView::rebuildList()
{
    // Where the keyboard is (or will be again once the sheet closes): on a row or one of its
    // buttons, or on Clear All. The rows are made anew and Clear All may hide; Qt would hand the
    // keyboard on down the Tab chain, wherever that leads.
    const QWidget *focused = window()->focusWidget();
    qsizetype focusedRow = -1;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i) == focused || m_rows.at(i)->isAncestorOf(focused))
            focusedRow = i;
    }
    std::optional<QUuid> keyboardTo = std::exchange(m_keyboardTo, std::nullopt);
    if (!keyboardTo && focusedRow >= 0)
        keyboardTo = m_rows.at(focusedRow)->entry().id;
    const bool onClearAll = focused == m_clearAll;

    const QList<DictionaryEntry> entries = m_manager.entries();
    const QList<TermRow *> old = std::exchange(m_rows, {});
    for (const DictionaryEntry &entry : entries) {
        TermRow *row = makeRow(entry);
        m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, row);
        row->show();
        m_rows.append(row);
    }
    // The keyboard stays with its term, else at the same place in the list, else goes to the
    // term field; never on to a button by itself.
    TermRow *keeper = nullptr;
    for (TermRow *row : std::as_const(m_rows)) {
        if (keyboardTo && row->entry().id == *keyboardTo)
            keeper = row;
    }
    if (!keeper && focusedRow >= 0 && !m_rows.isEmpty())
        keeper = m_rows.at(std::min(focusedRow, m_rows.size() - 1));
    if (keeper) {
        keeper->setFocus(Qt::OtherFocusReason);
        select(keeper, false);
        m_list->ensureWidgetVisible(keeper);
    } else if (focusedRow >= 0 || onClearAll) {
        m_newTerm->setFocus(Qt::OtherFocusReason);
    }
    for (TermRow *row : old) {
        m_rowsLayout->removeWidget(row);
        row->hide();
        row->deleteLater();
    }

    m_termsSection->setHeader(u"Terms ("_s + QString::number(entries.size()) + u')');
    m_clearAll->setVisible(!entries.isEmpty());
    m_empty->setVisible(entries.isEmpty());
    m_list->setVisible(!entries.isEmpty());
    auto *column = static_cast<QVBoxLayout *>(layout());
    column->setStretchFactor(m_termsSection, entries.isEmpty() ? 0 : 1);
    column->setStretch(column->count() - 1, entries.isEmpty() ? 1 : 0);
}
