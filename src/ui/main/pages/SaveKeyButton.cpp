#include "ui/main/pages/SaveKeyButton.h"

#include "ui/main/SymbolIcon.h"
#include "ui/main/pages/PageStyle.h"

#include <QApplication>
#include <QTimer>

using namespace Qt::StringLiterals;

SaveKeyButton::SaveKeyButton(const QString &accessibleName, QWidget *parent) : QPushButton(parent)
{
    setAccessibleName(accessibleName);
    setAutoDefault(false);
    setFixedWidth(64);
    setSaved(false);
}

void SaveKeyButton::showSaved()
{
    setSaved(true);
    QTimer::singleShot(savedMilliseconds, this, [this] {
        if (!m_keepsSaved)
            setSaved(false);
    });
}

void SaveKeyButton::showSavedForGood()
{
    m_keepsSaved = true;
    setSaved(true);
}

void SaveKeyButton::setSaved(bool saved)
{
    m_saved = saved;
    PageStyle::tintButton(this, saved ? PageStyle::green() : QApplication::palette().color(QPalette::Highlight));
    if (saved) {
        setText({});
        setIcon(SymbolIcon::drawn(u"checkmark"_s, Qt::white));
        setAccessibleDescription(u"Saved"_s);
    } else {
        setIcon({});
        setText(u"Save"_s);
        setAccessibleDescription({});
    }
}
