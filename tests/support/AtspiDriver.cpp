#include "AtspiDriver.h"

#include "DictationRig.h"

#include <QTest>

#include <atspi/atspi.h>

using namespace Qt::StringLiterals;

namespace AtspiDriver {

namespace {

QString takeString(gchar *text)
{
    const QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

bool isShowing(AtspiAccessible *node)
{
    AtspiStateSet *states = atspi_accessible_get_state_set(node);
    const bool showing = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    if (states)
        g_object_unref(states);
    return showing;
}

} // namespace

AtspiAccessible *find(AtspiAccessible *node, const QString &role, const QString &name, bool showingOnly, int depth)
{
    if (!node || depth > 40)
        return nullptr;
    if (takeString(atspi_accessible_get_role_name(node, nullptr)) == role &&
        takeString(atspi_accessible_get_name(node, nullptr)) == name && (!showingOnly || isShowing(node)))
        return static_cast<AtspiAccessible *>(g_object_ref(node));
    const int count = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < count; ++i) {
        AtspiAccessible *child = atspi_accessible_get_child_at_index(node, i, nullptr);
        AtspiAccessible *found = find(child, role, name, showingOnly, depth + 1);
        if (child)
            g_object_unref(child);
        if (found)
            return found;
    }
    return nullptr;
}

AtspiAccessible *application(qint64 pid)
{
    AtspiAccessible *desktop = atspi_get_desktop(0);
    AtspiAccessible *found = nullptr;
    const int count = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < count && !found; ++i) {
        AtspiAccessible *app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (app && atspi_accessible_get_process_id(app, nullptr) == guint(pid)) {
            atspi_accessible_set_cache_mask(app, ATSPI_CACHE_NONE);
            found = app;
        } else if (app) {
            g_object_unref(app);
        }
    }
    g_object_unref(desktop);
    return found;
}

bool showing(qint64 pid, const QString &role, const QString &name)
{
    AtspiAccessible *app = application(pid);
    AtspiAccessible *found = find(app, role, name, true);
    if (app)
        g_object_unref(app);
    if (found)
        g_object_unref(found);
    return found != nullptr;
}

AtspiAccessible *waitFor(qint64 pid, const QString &role, const QString &name, int timeoutMs)
{
    AtspiAccessible *found = nullptr;
    const bool appeared = QTest::qWaitFor(
        [&] {
            AtspiAccessible *app = application(pid);
            found = find(app, role, name);
            if (app)
                g_object_unref(app);
            return found != nullptr;
        },
        timeoutMs);
    return appeared ? found : nullptr;
}

bool click(AtspiAccessible *control)
{
    AtspiComponent *component = atspi_accessible_get_component_iface(control);
    if (!component)
        return false;
    AtspiRect *box = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
    g_object_unref(component);
    if (!box)
        return false;
    const int x = box->x + box->width / 2;
    const int y = box->y + box->height / 2;
    const bool visible = box->width > 0 && box->height > 0;
    g_free(box);
    return visible && DictationRig::run(u"xdotool"_s, {u"mousemove"_s, u"--sync"_s, QString::number(x),
                                                       QString::number(y), u"click"_s, u"1"_s}) == 0;
}

bool click(qint64 pid, const QString &role, const QString &name)
{
    AtspiAccessible *control = waitFor(pid, role, name);
    if (!control)
        return false;
    const bool clicked = click(control);
    g_object_unref(control);
    return clicked;
}

} // namespace AtspiDriver
