#pragma once

#include "ui/common/HeldKey.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <array>

class QAbstractButton;
class QWidget;

/// The app's one rule for the keys that press buttons or remove things, in every window: Space,
/// Return and keypad Enter press the focused button as the key goes down, once per press, never
/// for the repeats of a held key. X repeats a held key as pairs of release and press that Qt does
/// not always mark as repeats (HeldKey); left to Qt, each pair would press the button again, or
/// the one the keyboard moved on to. A key held down before a control had the keyboard never acts
/// on that control (nor do Delete and Backspace): the wizard's next step, the next term of a
/// list, the field the keyboard lands in take only a press that begins there. Return and Enter
/// press buttons as Space does (outside a dialog Qt's buttons take Space only, and inside one
/// Return would press the dialog's default button instead of the focused one), but leave buttons
/// that stay pressed (check boxes, radio buttons, toggles) alone. Every other control keeps its
/// keys, their repeats included, so a text field that uses Return keeps it. Main thread.
class ButtonKeys : public QObject
{
    Q_OBJECT
public:
    /// Watches the keys of the whole application; once, before any window shows.
    static void install();
    /// Leaves `button` alone: it follows the press and the release of Space itself (a control
    /// that is pressed and held); it gets only presses that begin on it.
    static void leaveAlone(QAbstractButton *button);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ButtonKeys(QObject *parent);
    HeldKey *heldKey(int key);
    std::array<HeldKey *, 5> heldKeys();
    /// The key event went to `control` already, to a child of it that did not take it.
    bool passedOn(const QEvent *event, QWidget *control);

    HeldKey m_space;
    HeldKey m_return;
    HeldKey m_enter;
    HeldKey m_delete;
    HeldKey m_backspace;
    /// The key event last seen and where it went.
    const QEvent *m_event = nullptr;
    QEvent::Type m_eventType = QEvent::None;
    QPointer<QWidget> m_eventControl;
};
