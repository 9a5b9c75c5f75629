#include "PageDriver.h"

#include "foundation/Settings.h"
#include "ui/common/HeldKey.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSet>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QWidget>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace PageDriver {

void show(QWidget *page, const QSize &size)
{
    page->resize(size);
    page->show();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

QVariantMap storedSettings()
{
    QVariantMap values;
    QSettings &store = Settings::store();
    for (const QString &key : store.allKeys())
        values.insert(key, store.value(key));
    return values;
}

QVariantMap changedSettings(const QVariantMap &before, const QVariantMap &after)
{
    QVariantMap changes;
    QSet<QString> keys(before.keyBegin(), before.keyEnd());
    for (auto it = after.keyBegin(); it != after.keyEnd(); ++it)
        keys.insert(*it);
    for (const QString &key : keys) {
        const QVariant old = before.value(key);
        const QVariant now = after.value(key);
        if (old.metaType() != now.metaType() || old != now)
            changes.insert(key, now);
    }
    return changes;
}

void applySettings(const QVariantMap &values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it.value().isValid())
            Settings::setValue(it.key(), it.value());
        else
            Settings::remove(it.key());
    }
}

void act(QWidget *root, const QString &step)
{
    const QStringList parts = step.split(u'|');
    QVERIFY2(parts.size() >= 2, qPrintable(step));
    QWidget *control = root->findChild<QWidget *>(parts.at(1));
    QVERIFY2(control, qPrintable(u"no control "_s + parts.at(1)));
    if (parts.first() == u"pick"_s) {
        auto *combo = qobject_cast<QComboBox *>(control);
        QVERIFY2(combo, qPrintable(step));
        int index = combo->findText(parts.value(2));
        if (index < 0)
            index = combo->findData(parts.value(2));
        QVERIFY2(index >= 0, qPrintable(step));
        combo->setCurrentIndex(index);
    } else if (parts.first() == u"click"_s) {
        auto *button = qobject_cast<QAbstractButton *>(control);
        QVERIFY2(button && button->isEnabled(), qPrintable(step));
        button->click();
    } else if (parts.first() == u"type"_s) {
        auto *field = qobject_cast<QLineEdit *>(control);
        QVERIFY2(field, qPrintable(step));
        field->setFocus();
        field->selectAll();
        const QString text = parts.value(2);
        bool ascii = true;
        for (const QChar c : text)
            ascii = ascii && c.unicode() >= 0x20 && c.unicode() < 0x7f;
        if (ascii) {
            QTest::keyClicks(field, text);
        } else {
            // QTest types only ASCII keys; other text arrives as one key event carrying it.
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, text, Qt::NoModifier);
        }
    } else {
        QFAIL(qPrintable(u"unknown step "_s + step));
    }
}

void letGo()
{
    QTest::qWait(int(2 * HeldKey::releaseGrace.count()));
}

void pressKey(QWidget *widget, int key)
{
    const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    letGo();
    QTest::keyPress(widget->window()->windowHandle(), Qt::Key(key), modifiers);
    // The press may have closed its window (a dialog's button): the release goes where the
    // keyboard is now, if to a window of the app at all.
    if (QWindow *focused = QGuiApplication::focusWindow())
        QTest::keyRelease(focused, Qt::Key(key), modifiers);
    letGo();
}

void holdKey(QWidget *widget, int key, int repeats, const std::function<bool()> &longer, Pace pace)
{
    const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    // The X server's clock: the second half of a repeat has the time of the first.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    quint64 time = 0;
    bool repeat = false;
    const auto send = [&](bool press) {
        if (pace == Pace::steady) {
            // Wherever the keyboard is now: the key may have moved it to another window.
            QWindow *focused = QGuiApplication::focusWindow();
            QWindow *window = focused ? focused : widget->window()->windowHandle();
            press ? QTest::keyPress(window, Qt::Key(key), modifiers)
                  : QTest::keyRelease(window, Qt::Key(key), modifiers);
            return;
        }
        // Through its window, QTest would let the app handle what it had posted after each key.
        QWidget *control = QApplication::focusWidget() ? QApplication::focusWidget() : widget;
        QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, key, modifiers, QString(),
                        repeat && pace == Pace::marked);
        event.setTimestamp(time);
        QSpontaneKeyEvent::setSpontaneous(&event);
        if (press) {
            // As before every press on the desktop (no shortcut here takes these keys).
            QKeyEvent shortcut(QEvent::ShortcutOverride, key, modifiers);
            shortcut.setTimestamp(time);
            QSpontaneKeyEvent::setSpontaneous(&shortcut);
            QApplication::sendEvent(control, &shortcut);
        }
        QApplication::sendEvent(control, &event);
    };
    letGo();
    time = quint64(clock.elapsed()) + 1;
    send(true);
    for (int done = 0; done < 400 && (done < repeats || (longer && longer())); ++done) {
        if (pace == Pace::steady)
            QTest::qWait(30);
        time += 30;
        repeat = true;
        send(false);
        if (pace == Pace::late)
            QTest::qWait(int(HeldKey::releaseGrace.count()) + 100);
        send(true);
    }
    time += 30;
    repeat = false;
    send(false);
    letGo();
}

bool shown(QWidget *root, const QString &name)
{
    const QWidget *control = root->findChild<QWidget *>(name);
    return control && control->isVisibleTo(root);
}

QString accessibleName(QObject *object)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(object);
    return face ? face->text(QAccessible::Name) : QString();
}

} // namespace PageDriver
