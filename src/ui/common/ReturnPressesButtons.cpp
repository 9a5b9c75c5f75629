#include "ui/common/ReturnPressesButtons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>

ReturnPressesButtons::ReturnPressesButtons(QObject *parent) : QObject(parent) {}

void ReturnPressesButtons::install()
{
    if (!qApp->findChild<ReturnPressesButtons *>(QString(), Qt::FindDirectChildrenOnly))
        qApp->installEventFilter(new ReturnPressesButtons(qApp));
}

bool ReturnPressesButtons::eventFilter(QObject *watched, QEvent *event)
{
    if ((event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) || !watched->isWidgetType())
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    HeldKey *held = key->key() == Qt::Key_Return ? &m_return : key->key() == Qt::Key_Enter ? &m_enter : nullptr;
    if (!held)
        return false;
    if (event->type() == QEvent::KeyRelease) {
        held->release(key->isAutoRepeat());
        return false;
    }
    // Every press and release counts, wherever it goes: the first press may move the keyboard to
    // another button, which the repeats must not press.
    const bool starts = held->press(key->isAutoRepeat());
    auto *button = qobject_cast<QAbstractButton *>(watched);
    if (!button || !button->hasFocus() || button->isCheckable() ||
        (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    if (starts)
        button->click();
    return true;
}
