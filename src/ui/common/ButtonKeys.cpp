#include "ui/common/ButtonKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>

namespace {

constexpr char followsKeysItself[] = "mqFollowsKeysItself";

} // namespace

ButtonKeys::ButtonKeys(QObject *parent) : QObject(parent) {}

void ButtonKeys::install()
{
    if (!qApp->findChild<ButtonKeys *>(QString(), Qt::FindDirectChildrenOnly))
        qApp->installEventFilter(new ButtonKeys(qApp));
}

void ButtonKeys::leaveAlone(QAbstractButton *button)
{
    button->setProperty(followsKeysItself, true);
}

bool ButtonKeys::eventFilter(QObject *watched, QEvent *event)
{
    if ((event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) || !watched->isWidgetType())
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    const bool space = key->key() == Qt::Key_Space;
    HeldKey *held = space                          ? &m_space
                    : key->key() == Qt::Key_Return ? &m_return
                    : key->key() == Qt::Key_Enter  ? &m_enter
                                                   : nullptr;
    if (!held)
        return false;
    if (event->type() == QEvent::KeyRelease) {
        // A button never went down for the key (its press went here): its release presses nothing.
        held->release(key->isAutoRepeat());
        return false;
    }
    // Every press and release counts, wherever it goes: the first press may move the keyboard to
    // another button, which the repeats must not press.
    const bool starts = held->press(key->isAutoRepeat());
    auto *button = qobject_cast<QAbstractButton *>(watched);
    if (!button || !button->hasFocus())
        return false;
    const bool leftAlone = space ? button->property(followsKeysItself).toBool()
                                 : button->isCheckable() || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier;
    if (leftAlone)
        return false;
    if (starts)
        button->click();
    return true;
}
