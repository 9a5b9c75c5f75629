#include "ui/menubar/KeepsRunningNotice.h"

#include "dictation/HotkeyChoice.h"

#include <QMessageBox>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace KeepsRunningNotice {

QMessageBox *show(std::function<void()> quit)
{
    auto *notice = new QMessageBox(QMessageBox::Information, u"Murmelquill"_s, u"Murmelquill is still running"_s);
    notice->setObjectName(u"keepsRunningNotice"_s);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->setWindowModality(Qt::NonModal);
    notice->setTextFormat(Qt::PlainText);
    // The key's glyph and name stay on one line ("⌃ Control", never "⌃" and "Control").
    QString key = HotkeyChoice::current().label();
    key.replace(u' ', QChar::Nbsp);
    notice->setInformativeText(
        u"It keeps listening for the hotkey (%1) while its window is closed.\n\n"
        "To bring the window back, start Murmelquill again.\n"
        "To quit, choose Quit Murmelquill in the Murmelquill menu of the window (Ctrl+Q)."_s.arg(key));
    QPushButton *ok = notice->addButton(QMessageBox::Ok);
    QPushButton *quitButton = notice->addButton(u"Quit Murmelquill"_s, QMessageBox::DestructiveRole);
    notice->setDefaultButton(ok);
    notice->setEscapeButton(ok);
    QObject::connect(quitButton, &QPushButton::clicked, notice, [quit = std::move(quit)] { quit(); });
    notice->show();
    notice->raise();
    notice->activateWindow();
    return notice;
}

} // namespace KeepsRunningNotice
