#pragma once

#include "models/DictionaryEntry.h"
#include "ui/main/pages/EditEntrySheet.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class DictionaryManager;
class FormSection;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class TermRow;

/// The personal dictionary page: adds terms, edits one in a sheet, deletes single terms and
/// clears the list, all through the dictionary manager, which stores the list after each
/// change. Return in the fields adds the term. Each term is a row of its own that takes the
/// keyboard (Return edits, Delete deletes the selected rows without asking, as the row's delete
/// button does, Up and Down move), followed in the Tab order by its edit and delete buttons;
/// Control-click selects several. Main thread.
class DictionaryPageView : public QWidget
{
    Q_OBJECT
public:
    /// Over `manager` (not owned; the shared dictionary on the page).
    explicit DictionaryPageView(DictionaryManager &manager, QWidget *parent = nullptr);

    /// Leading and trailing blanks and tabs removed; line breaks stay.
    static QString trimmed(const QString &text);

    /// The Add button: the trimmed term and hint as a new entry; nothing for an empty term.
    void addEntry();
    /// Opens the edit sheet on a copy of the entry.
    void editEntry(const DictionaryEntry &entry);
    void clearAll();
    EditEntrySheet *editSheet() const { return m_sheet; }
    /// The term rows, top to bottom.
    QList<TermRow *> rows() const { return m_rows; }

private:
    void rebuildList();
    /// Delete on `row`: the selected rows when it is one of them, else the row alone.
    void deleteFrom(TermRow *row);
    void select(TermRow *row, bool extend);
    void move(TermRow *row, int step);
    TermRow *makeRow(const DictionaryEntry &entry);

    DictionaryManager &m_manager;
    std::optional<DictionaryEntry> m_editingEntry;
    /// The entry whose row takes the keyboard at the next rebuild of the list.
    std::optional<QUuid> m_keyboardTo;
    QPointer<EditEntrySheet> m_sheet;

    QLineEdit *m_newTerm;
    QLineEdit *m_newPronunciation;
    QPushButton *m_add;
    FormSection *m_termsSection;
    QPushButton *m_clearAll;
    QLabel *m_empty;
    QScrollArea *m_list;
    QVBoxLayout *m_rowsLayout;
    QList<TermRow *> m_rows;
};
