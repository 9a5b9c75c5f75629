#include "AtspiDriver.h"

#include "DictationRig.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>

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

/// Spaces out the walks of another process's tree, which cost that process as much as this
/// one: a walk starts only after a rest as long as the last walk took (50 ms at least), and the
/// event loop runs meanwhile, so the services a test serves from this process get their turn.
class WalkPace
{
public:
    WalkPace()
    {
        if (s_sinceLastWalk.isValid()) {
            const qint64 rest = std::max<qint64>(50, s_lastWalkMs) - s_sinceLastWalk.elapsed();
            if (rest > 0)
                QTest::qWait(int(rest));
        }
        m_walk.start();
    }
    ~WalkPace()
    {
        s_lastWalkMs = m_walk.elapsed();
        s_sinceLastWalk.start();
    }
    WalkPace(const WalkPace &) = delete;
    WalkPace &operator=(const WalkPace &) = delete;

private:
    static inline QElapsedTimer s_sinceLastWalk;
    static inline qint64 s_lastWalkMs = 0;
    QElapsedTimer m_walk;
};

bool isShowing(AtspiAccessible *node)
{
    return hasState(node, ATSPI_STATE_SHOWING);
}

std::optional<QString> focusedName(AtspiAccessible *node, int depth)
{
    if (!node || depth > 40)
        return std::nullopt;
    // A view marks its current cell focused whether or not the view has the keyboard; the view
    // itself says so when it has.
    const QString role = takeString(atspi_accessible_get_role_name(node, nullptr));
    const bool cell = role == u"table cell"_s || role == u"tree item"_s || role == u"list item"_s;
    if (!cell && hasState(node, ATSPI_STATE_FOCUSED) && hasState(node, ATSPI_STATE_SHOWING))
        return takeString(atspi_accessible_get_name(node, nullptr));
    const int count = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < count; ++i) {
        AtspiAccessible *child = atspi_accessible_get_child_at_index(node, i, nullptr);
        const std::optional<QString> found = focusedName(child, depth + 1);
        if (child)
            g_object_unref(child);
        if (found)
            return found;
    }
    return std::nullopt;
}

} // namespace

bool hasState(AtspiAccessible *node, int state)
{
    AtspiStateSet *states = atspi_accessible_get_state_set(node);
    const bool has = states && atspi_state_set_contains(states, AtspiStateType(state));
    if (states)
        g_object_unref(states);
    return has;
}

std::optional<QString> focusedName(qint64 pid)
{
    const WalkPace pace;
    AtspiAccessible *app = application(pid);
    const std::optional<QString> name = focusedName(app, 0);
    if (app)
        g_object_unref(app);
    return name;
}

QString text(AtspiAccessible *node)
{
    AtspiText *text = atspi_accessible_get_text_iface(node);
    if (!text)
        return {};
    const QString shown = takeString(atspi_text_get_text(text, 0, -1, nullptr));
    g_object_unref(text);
    return shown;
}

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

int count(AtspiAccessible *node, const QString &role, const QString &name, int depth)
{
    if (!node || depth > 40)
        return 0;
    int found = takeString(atspi_accessible_get_role_name(node, nullptr)) == role &&
                        takeString(atspi_accessible_get_name(node, nullptr)) == name
                    ? 1
                    : 0;
    const int children = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < children; ++i) {
        AtspiAccessible *child = atspi_accessible_get_child_at_index(node, i, nullptr);
        found += count(child, role, name, depth + 1);
        if (child)
            g_object_unref(child);
    }
    return found;
}

int count(qint64 pid, const QString &role, const QString &name)
{
    const WalkPace pace;
    AtspiAccessible *app = application(pid);
    const int found = count(app, role, name);
    if (app)
        g_object_unref(app);
    return found;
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
    const WalkPace pace;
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
            const WalkPace pace;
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
