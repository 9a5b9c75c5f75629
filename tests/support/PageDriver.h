#pragma once

#include <QMetaType>
#include <QSize>
#include <QString>
#include <QVariantMap>
#include <functional>

class QObject;
class QWidget;

/// Drives settings pages as a person would, by the objectName of their controls, and reads
/// what the settings store holds.
namespace PageDriver {

/// Shows a page on its own at `size` and lets it settle (its appearance actions run).
void show(QWidget *page, const QSize &size);
/// Every stored setting, key by key.
QVariantMap storedSettings();
/// The settings changed between two snapshots (removed keys map to an invalid QVariant).
QVariantMap changedSettings(const QVariantMap &before, const QVariantMap &after);
/// Replaces the stored settings named in `values` (an invalid value removes the key).
void applySettings(const QVariantMap &values);

/// One step on `root`: "pick|<name>|<entry text or data>" chooses a combo-box entry,
/// "click|<name>" clicks a button or switch, "type|<name>|<text>" replaces a text field's
/// content by typing. Fails the running test when the control is missing.
void act(QWidget *root, const QString &step);
/// Waits until the app takes the keys last released as let go, not held (HeldKey::releaseGrace),
/// so that the next press is a press of its own, as a person's is.
void letGo();
/// Presses and lets go of `key` (Qt::Key_Enter: on the keypad) as on the desktop: through the
/// window of `widget`, to whatever has the keyboard, a moment after the last key (letGo()); then
/// waits again.
void pressKey(QWidget *widget, int key);
/// How the repeats of a held key reach the app.
enum class Pace {
    /// A release and a press about every 30 ms.
    steady,
    /// One after another, the app handling them all before anything it had posted itself.
    busy,
    /// Each press well after the release before it (longer than HeldKey::releaseGrace), as a
    /// loaded machine may hand them over.
    late,
    /// Marked as repeats, as Qt marks a release and a press that reach it together.
    marked,
};
/// Holds `key` down through the window of `widget` as the X server reports a held key: a press,
/// then pairs of release and press that Qt does not mark as repeats, at least `repeats` of them
/// and on while `longer` (when given) asks for more, up to 400; then the release; waits before and
/// after as pressKey() does. Busy, late or marked, the keys go straight to the control with the
/// keyboard, each pair with one time, as the X server gives them.
void holdKey(QWidget *widget, int key, int repeats, const std::function<bool()> &longer = {}, Pace pace = Pace::steady);
/// Whether the control is shown on screen.
bool shown(QWidget *root, const QString &name);
/// The name assistive tools read for `object` (empty when it has no accessible interface).
QString accessibleName(QObject *object);

} // namespace PageDriver

Q_DECLARE_METATYPE(PageDriver::Pace)
