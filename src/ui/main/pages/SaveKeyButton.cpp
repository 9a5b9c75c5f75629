#include "ui/main/pages/SaveKeyButton.h"

#include "ui/main/SymbolIcon.h"
#include "ui/main/pages/PageStyle.h"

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
    QTimer::singleShot(savedMilliseconds, this, [this] { setSaved(false); });
}

void SaveKeyButton::setSaved(bool saved)
{
    m_saved = saved;
    QPalette palette = this->palette();
    const QColor tint = saved ? PageStyle::green() : palette.color(QPalette::Highlight);
    palette.setColor(QPalette::Button, tint);
    palette.setColor(QPalette::ButtonText, Qt::white);
    setPalette(palette);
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
