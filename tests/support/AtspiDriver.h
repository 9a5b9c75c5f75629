#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

typedef struct _AtspiAccessible AtspiAccessible;

/// Finds and clicks the controls of another process's windows through the accessibility bus,
/// as assistive tools do. Every returned object is a reference the caller drops with
/// g_object_unref. atspi_init() must have run.
namespace AtspiDriver {

/// The first object under `node` (depth first) with this role name and accessible name; with
/// `showingOnly`, the first that is on screen (hidden widgets stay in the tree).
AtspiAccessible *find(AtspiAccessible *node, const QString &role, const QString &name, bool showingOnly = false,
                      int depth = 0);
/// How many objects under `node` have this role name and accessible name.
int count(AtspiAccessible *node, const QString &role, const QString &name, int depth = 0);
/// How many such objects the process has now.
int count(qint64 pid, const QString &role, const QString &name);
/// The running process's accessible root, looked up afresh (no cached tree).
AtspiAccessible *application(qint64 pid);
/// Waits for the control to appear in the process and returns it, or nothing in time.
AtspiAccessible *waitFor(qint64 pid, const QString &role, const QString &name, int timeoutMs = 15000);
/// Whether the control is on screen in the process now.
bool showing(qint64 pid, const QString &role, const QString &name);
/// Clicks the middle of the control on screen, as a person with a mouse would.
bool click(AtspiAccessible *control);
/// Waits for the control and clicks it.
bool click(qint64 pid, const QString &role, const QString &name);
/// Whether the object's state set holds `state` (an AtspiStateType).
bool hasState(AtspiAccessible *node, int state);
/// The name of the object that has the keyboard focus in the process, or nothing.
std::optional<QString> focusedName(qint64 pid);
/// The object's text, as a screen reader reads a field's or a drop-down's value; empty when it
/// offers none.
QString text(AtspiAccessible *node);

} // namespace AtspiDriver
