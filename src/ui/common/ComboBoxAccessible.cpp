#include "ui/common/ComboBoxAccessible.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>

using namespace Qt::StringLiterals;

namespace {

QAccessibleInterface *create(const QString &className, QObject *object)
{
    auto *comboBox = qobject_cast<QComboBox *>(object);
    if (className != u"QComboBox"_s || !comboBox || comboBox->isEditable())
        return nullptr;
    return new ComboBoxAccessible(comboBox);
}

} // namespace

ComboBoxAccessible::ComboBoxAccessible(QComboBox *comboBox) : QAccessibleWidget(comboBox, QAccessible::ComboBox)
{
    // A new value is announced as changed text, as a text field's is.
    QObject::connect(comboBox, &QComboBox::currentTextChanged, comboBox,
                     [comboBox, shown = comboBox->currentText()](const QString &now) mutable {
                         QAccessibleTextUpdateEvent event(comboBox, 0, shown, now);
                         QAccessible::updateAccessibility(&event);
                         shown = now;
                     });
}

void ComboBoxAccessible::install()
{
    QAccessible::installFactory(create);
}

QComboBox *ComboBoxAccessible::comboBox() const
{
    return static_cast<QComboBox *>(widget());
}

QString ComboBoxAccessible::value() const
{
    return comboBox()->currentText();
}

QString ComboBoxAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value)
        return value();
    // The name: the accessible name, else the buddy label's text.
    return QAccessibleWidget::text(t);
}

QAccessible::State ComboBoxAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.expandable = true;
    state.expanded = comboBox()->view() && comboBox()->view()->isVisible();
    return state;
}

int ComboBoxAccessible::childCount() const
{
    return comboBox()->view() ? 1 : 0;
}

QAccessibleInterface *ComboBoxAccessible::child(int index) const
{
    // The list of entries, as Qt's own interface offers it.
    if (index != 0 || !comboBox()->view())
        return nullptr;
    return QAccessible::queryAccessibleInterface(comboBox()->view());
}

int ComboBoxAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    return child && comboBox()->view() && child->object() == comboBox()->view() ? 0 : -1;
}

void *ComboBoxAccessible::interface_cast(QAccessible::InterfaceType t)
{
    if (t == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(t);
}

QStringList ComboBoxAccessible::actionNames() const
{
    return QStringList{QAccessibleActionInterface::showMenuAction(), QAccessibleActionInterface::pressAction()} +
           QAccessibleWidget::actionNames();
}

void ComboBoxAccessible::doAction(const QString &actionName)
{
    if (actionName == QAccessibleActionInterface::showMenuAction() ||
        actionName == QAccessibleActionInterface::pressAction()) {
        if (comboBox()->view() && comboBox()->view()->isVisible())
            comboBox()->hidePopup();
        else
            comboBox()->showPopup();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}

void ComboBoxAccessible::selection(int, int *startOffset, int *endOffset) const
{
    *startOffset = 0;
    *endOffset = 0;
}

QString ComboBoxAccessible::text(int startOffset, int endOffset) const
{
    return value().mid(startOffset, endOffset - startOffset);
}

int ComboBoxAccessible::characterCount() const
{
    return int(value().size());
}

QString ComboBoxAccessible::attributes(int, int *startOffset, int *endOffset) const
{
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}
