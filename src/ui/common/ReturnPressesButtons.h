#pragma once

#include "ui/common/HeldKey.h"

#include <QObject>

/// The app's one rule for Return and keypad Enter: they press the focused button as Space does,
/// in every window; once per press, never for the repeats of a held key. Buttons that stay
/// pressed (check boxes, radio buttons, toggles) are left alone, and so is every other control,
/// so a text field that uses Return keeps it. Outside a dialog Qt's buttons take Space only, and
/// inside one Return would press the dialog's default button instead of the focused one. Main
/// thread.
class ReturnPressesButtons : public QObject
{
    Q_OBJECT
public:
    /// Watches the keys of the whole application; once, before any window shows.
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ReturnPressesButtons(QObject *parent);

    HeldKey m_return;
    HeldKey m_enter;
};
