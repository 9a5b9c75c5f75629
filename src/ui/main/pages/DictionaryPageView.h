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
class QListWidget;
class QPushButton;

/// The personal dictionary page: adds terms, edits one in a sheet, deletes single terms and
/// clears the list, all through the dictionary manager, which stores the list after each
/// change. Main thread.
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

private:
    void rebuildList();
    void deleteSelectedRows();
    QWidget *makeRow(const DictionaryEntry &entry);

    DictionaryManager &m_manager;
    std::optional<DictionaryEntry> m_editingEntry;
    QPointer<EditEntrySheet> m_sheet;

    QLineEdit *m_newTerm;
    QLineEdit *m_newPronunciation;
    QPushButton *m_add;
    FormSection *m_termsSection;
    QPushButton *m_clearAll;
    QLabel *m_empty;
    QListWidget *m_list;
};
