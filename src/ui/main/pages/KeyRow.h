#pragma once

#include <QObject>
#include <QString>

class FormSection;
class QLineEdit;
class SaveKeyButton;

/// One API key on the Provider page: a masked field beside its Save button, the button's note
/// below, over one key store account. Save, or Return in the field, stores the trimmed text
/// (an empty one is ignored); the field keeps what was typed. Main thread.
class KeyRow : public QObject
{
    Q_OBJECT
public:
    /// `fieldName` and `buttonName` are the object names tests and the accessibility tree know.
    KeyRow(QString account, const QString &fieldName, const QString &buttonName, QObject *parent);

    /// The row of `service`'s key: the field named "<service>Key" with a lower-case first letter
    /// ("openAIKey"), the button "save<service>Key"; an empty `placeholder` shows the heading.
    static KeyRow *forService(const QString &account, const QString &service, const QString &placeholder,
                              QObject *parent);

    /// Names the key after `service`: the field "<service> API Key", the button "Save <service> API Key".
    void setService(const QString &service, const QString &placeholder);
    /// Adds the field and button as one row, and the note below it, to `section`; returns that row.
    QWidget *addTo(FormSection *section);

    QString account() const { return m_account; }
    QString heading() const { return m_heading; }
    QLineEdit *field() const { return m_field; }
    SaveKeyButton *button() const { return m_button; }

    /// Fills the field with the stored key, if there is one, with the note below it when no
    /// Secret Service keeps it.
    void showStored();
    void save();

Q_SIGNALS:
    /// A key was stored under account().
    void saved(const QString &key);

private:
    QString m_account;
    QString m_heading;
    QLineEdit *m_field;
    SaveKeyButton *m_button;
};
