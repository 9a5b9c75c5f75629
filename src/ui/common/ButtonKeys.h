#pragma once

#include "ui/common/HeldKey.h"

#include <QObject>

class QAbstractButton;

/// The app's one rule for the keys that press buttons, in every window: Space, Return and keypad
/// Enter press the focused button as the key goes down, once per press, never for the repeats of
/// a held key. X repeats a held key as pairs of release and press that Qt does not always mark as
/// repeats (HeldKey); left to Qt, each pair would press the button again, or the one the keyboard
/// moved on to. Return and Enter press buttons as Space does (outside a dialog Qt's buttons take
/// Space only, and inside one Return would press the dialog's default button instead of the
/// focused one), but leave buttons that stay pressed (check boxes, radio buttons, toggles) alone.
/// Every other control keeps its keys, so a text field that uses Return keeps it. Main thread.
class ButtonKeys : public QObject
{
    Q_OBJECT
public:
    /// Watches the keys of the whole application; once, before any window shows.
    static void install();
    /// Leaves `button` alone: it follows the press and the release of Space itself (a control
    /// that is pressed and held).
    static void leaveAlone(QAbstractButton *button);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ButtonKeys(QObject *parent);

    HeldKey m_space;
    HeldKey m_return;
    HeldKey m_enter;
};
