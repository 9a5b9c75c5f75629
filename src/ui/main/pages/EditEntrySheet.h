#pragma once

#include "models/DictionaryEntry.h"

#include <QDialog>
#include <functional>

class QLineEdit;
class QPushButton;

/// The sheet that edits one dictionary entry: a copy of it, handed to `onSave` exactly as
/// edited (not trimmed) by Save; Cancel or Escape changes nothing. Window-modal over its
/// parent; opened with open(), never exec().
class EditEntrySheet : public QDialog
{
    Q_OBJECT
public:
    EditEntrySheet(const DictionaryEntry &entry, std::function<void(const DictionaryEntry &)> onSave,
                   QWidget *parent = nullptr);

    DictionaryEntry entry() const { return m_entry; }

private:
    void save();

    DictionaryEntry m_entry;
    std::function<void(const DictionaryEntry &)> m_onSave;
    QLineEdit *m_term;
    QLineEdit *m_pronunciation;
    QPushButton *m_save;
};
