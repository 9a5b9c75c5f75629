#include "ui/common/SaveKeyButton.h"

#include "services/KeychainService.h"
#include "ui/common/PageStyle.h"
#include "ui/common/SymbolIcon.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

using namespace Qt::StringLiterals;

SaveKeyButton::SaveKeyButton(const QString &accessibleName, QWidget *parent) : QPushButton(parent)
{
    setAccessibleName(accessibleName);
    setAutoDefault(false);
    setFixedWidth(64);
    // Shown under the key's row by whoever lays the row out; it lives with the button.
    m_note = new QLabel(sessionOnlyText);
    m_note->setObjectName(u"sessionOnlyNote"_s);
    PageStyle::makeCaption(m_note);
    PageStyle::setTextColor(m_note, PageStyle::red());
    m_note->hide();
    connect(this, &QObject::destroyed, m_note, [note = m_note] {
        if (!note->parent())
            delete note;
    });
    setSaved(false);
}

void SaveKeyButton::showSaved()
{
    tellWhereKept();
    setSaved(true);
    QTimer::singleShot(savedMilliseconds, this, [this] {
        if (!m_keepsSaved)
            setSaved(false);
    });
}

void SaveKeyButton::showSavedForGood()
{
    tellWhereKept();
    m_keepsSaved = true;
    setSaved(true);
}

void SaveKeyButton::tellWhereKept()
{
    m_sessionOnly = !KeychainService::isPersistent();
    m_note->setVisible(m_sessionOnly);
}

void SaveKeyButton::setSaved(bool saved)
{
    m_saved = saved;
    PageStyle::tintButton(this, saved ? PageStyle::green() : QApplication::palette().color(QPalette::Highlight));
    if (saved) {
        setText({});
        setIcon(SymbolIcon::drawn(u"checkmark"_s, Qt::white));
        setAccessibleDescription(m_sessionOnly ? u"Saved for this session only"_s : u"Saved"_s);
    } else {
        setIcon({});
        setText(u"Save"_s);
        setAccessibleDescription({});
    }
}
