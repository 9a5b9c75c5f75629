#include "ui/common/ButtonKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>

namespace {

constexpr char followsKeysItself[] = "mqFollowsKeysItself";

} // namespace

ButtonKeys::ButtonKeys(QObject *parent) : QObject(parent)
{
    // A key held while the keyboard moves is held on the control it moved to, which its repeats
    // must not reach as presses of their own.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        for (HeldKey *held : heldKeys())
            held->follow(now);
    });
}

void ButtonKeys::install()
{
    if (!qApp->findChild<ButtonKeys *>(QString(), Qt::FindDirectChildrenOnly))
        qApp->installEventFilter(new ButtonKeys(qApp));
}

void ButtonKeys::leaveAlone(QAbstractButton *button)
{
    button->setProperty(followsKeysItself, true);
}

std::array<HeldKey *, 5> ButtonKeys::heldKeys()
{
    return {&m_space, &m_return, &m_enter, &m_delete, &m_backspace};
}

HeldKey *ButtonKeys::heldKey(int key)
{
    switch (key) {
    case Qt::Key_Space:
        return &m_space;
    case Qt::Key_Return:
        return &m_return;
    case Qt::Key_Enter:
        return &m_enter;
    case Qt::Key_Delete:
        return &m_delete;
    case Qt::Key_Backspace:
        return &m_backspace;
    default:
        return nullptr;
    }
}

bool ButtonKeys::passedOn(const QEvent *event, QWidget *control)
{
    const bool again =
        event == m_event && event->type() == m_eventType && m_eventControl && control->isAncestorOf(m_eventControl);
    m_event = event;
    m_eventType = event->type();
    m_eventControl = control;
    return again;
}

bool ButtonKeys::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    const bool keyEvent = type == QEvent::KeyPress || type == QEvent::KeyRelease;
    if (type == QEvent::ShortcutOverride || (keyEvent && !watched->isWidgetType())) {
        // A new key event on its way: what comes next is not the last one passed on.
        m_event = nullptr;
        return false;
    }
    if (!keyEvent)
        return false;
    // A control that took the whole keyboard follows the keys itself while it holds it (a press
    // and hold under way).
    if (QWidget::keyboardGrabber())
        return false;
    auto *control = static_cast<QWidget *>(watched);
    const auto *key = static_cast<QKeyEvent *>(event);
    HeldKey *held = heldKey(key->key());
    if (type == QEvent::KeyPress) {
        for (HeldKey *other : heldKeys()) {
            if (other != held)
                other->otherKeyPressed();
        }
    }
    // A key a control did not take goes on to its parents, each through here: it counts once,
    // at the control it went to.
    if (!held || passedOn(event, control))
        return false;
    if (type == QEvent::KeyRelease) {
        // A button never went down for the key (its press went here): its release presses nothing.
        held->release(key->isAutoRepeat(), key->timestamp());
        return false;
    }
    // Every press and release counts, wherever it goes: the first press may move the keyboard to
    // another control, which the repeats must not reach. A key that went down before the control
    // had the keyboard never acts on it (the next step's record control, the term now in the place
    // of the one deleted, the field the keyboard went back to).
    const bool starts = held->press(key->isAutoRepeat(), control, key->timestamp());
    if (!starts && held->pressedOn() != control)
        return true;
    auto *button = qobject_cast<QAbstractButton *>(control);
    if (held == &m_delete || held == &m_backspace || !button || !button->hasFocus())
        return false;
    // A control pressed and held takes the press that begins on it, and nothing more.
    if (key->key() == Qt::Key_Space && button->property(followsKeysItself).toBool())
        return !starts;
    if (key->key() != Qt::Key_Space &&
        (button->isCheckable() || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier))
        return false;
    if (starts)
        button->click();
    return true;
}
