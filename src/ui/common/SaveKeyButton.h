#pragma once

#include <QPushButton>
#include <QString>

class QLabel;

/// A key field's Save button: "Save", or a green checkmark for 1.5 s after a save (or for good,
/// where the form says so). Each save schedules its own return to "Save"; a later save does
/// not extend an earlier one. Where no Secret Service keeps the key, a save says so in its note
/// (the key lives only until the app quits), never a plain "Saved".
class SaveKeyButton : public QPushButton
{
    Q_OBJECT
public:
    static constexpr int savedMilliseconds = 1500;
    /// What a save tells where the key store is only the app's memory.
    static inline const QString sessionOnlyText =
        QStringLiteral("Kept only until Murmelquill quits: no Secret Service (such as GNOME Keyring or KWallet) "
                       "is running to store it.");

    /// `accessibleName` names the key it saves ("Save OpenAI API Key").
    explicit SaveKeyButton(const QString &accessibleName, QWidget *parent = nullptr);

    bool showsSaved() const { return m_saved; }
    void showSaved();
    /// The checkmark from now on, for as long as the button lives.
    void showSavedForGood();
    /// The note under the key's row; hidden until a save that is kept for the session only.
    QLabel *note() const { return m_note; }
    /// The last save is kept for the session only.
    bool isSessionOnly() const { return m_sessionOnly; }
    /// Shows the note while no Secret Service keeps the keys: for a key the form shows that was
    /// saved earlier in the session.
    void tellWhereKept();

private:
    void setSaved(bool saved);

    bool m_saved = false;
    bool m_keepsSaved = false;
    bool m_sessionOnly = false;
    QLabel *m_note;
};
