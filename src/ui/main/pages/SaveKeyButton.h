#pragma once

#include <QPushButton>

/// A key field's Save button: "Save", or a green checkmark for 1.5 s after a save (or for good,
/// where the form says so). Each save schedules its own return to "Save"; a later save does
/// not extend an earlier one.
class SaveKeyButton : public QPushButton
{
    Q_OBJECT
public:
    static constexpr int savedMilliseconds = 1500;

    /// `accessibleName` names the key it saves ("Save OpenAI API key").
    explicit SaveKeyButton(const QString &accessibleName, QWidget *parent = nullptr);

    bool showsSaved() const { return m_saved; }
    void showSaved();
    /// The checkmark from now on, for as long as the button lives.
    void showSavedForGood();

private:
    void setSaved(bool saved);

    bool m_saved = false;
    bool m_keepsSaved = false;
};
