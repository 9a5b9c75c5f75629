#include "platform/atspi/AtspiFocusedText.h"

#include "foundation/Graphemes.h"

#include <QList>
#include <QString>

#include <atspi/atspi.h>
#include <unistd.h>

namespace {

struct GObjectUnref
{
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
using AccessiblePtr = GObjectPtr<AtspiAccessible>;

struct GFreer
{
    void operator()(gpointer memory) const { g_free(memory); }
};
template <typename T> using GMallocPtr = std::unique_ptr<T, GFreer>;

/// Collects the GError of one call; true in a condition when the call failed.
class CallError
{
public:
    ~CallError() { clear(); }
    GError **out()
    {
        clear();
        return &m_error;
    }
    bool failed() const { return m_error != nullptr; }
    int code() const { return m_error ? (m_error->code != 0 ? m_error->code : -1) : 0; }

private:
    void clear()
    {
        if (m_error)
            g_error_free(m_error);
        m_error = nullptr;
    }
    GError *m_error = nullptr;
};

QString takeString(gchar *text)
{
    GMallocPtr<gchar> owned(text);
    return owned ? QString::fromUtf8(owned.get()) : QString();
}

bool hasState(AtspiAccessible *object, AtspiStateType state, bool *failed = nullptr)
{
    GObjectPtr<AtspiStateSet> states(atspi_accessible_get_state_set(object));
    if (!states) {
        if (failed)
            *failed = true;
        return false;
    }
    return atspi_state_set_contains(states.get(), state);
}

// Depth-first search for the focused object, bounded so a huge tree cannot stall us. Qt calls
// focused every widget whose focus proxy has the focus: a scroll area's viewport inside its text
// edit, Konsole's frame and split pane around its terminal. A focused object with text is the
// one; one without text hands over to a focused object with text inside it, if there is one.
AccessiblePtr searchFocused(AtspiAccessible *node, int depth, int &budget)
{
    if (--budget < 0 || depth > 64)
        return nullptr;
    bool failed = false;
    const bool focused = hasState(node, ATSPI_STATE_FOCUSED, &failed);
    const auto self = [&] { return focused ? AccessiblePtr(ATSPI_ACCESSIBLE(g_object_ref(node))) : nullptr; };
    if (focused && GObjectPtr<AtspiText>(atspi_accessible_get_text_iface(node)))
        return self();
    if (failed || hasState(node, ATSPI_STATE_MANAGES_DESCENDANTS))
        return self(); // gone, or a table or list with possibly millions of cells
    CallError error;
    const int children = atspi_accessible_get_child_count(node, error.out());
    if (error.failed())
        return self();
    for (int i = 0; i < children && budget > 0; ++i) {
        AccessiblePtr child(atspi_accessible_get_child_at_index(node, i, error.out()));
        if (error.failed())
            return self(); // a hung application: do not pay the time-out once per child
        if (!child)
            continue;
        if (auto found = searchFocused(child.get(), depth + 1, budget))
            return found;
    }
    return self();
}

// One server-side query where the toolkit offers it (GTK, browsers); Qt does not.
AccessiblePtr collectionFocused(AtspiAccessible *window, bool *unsupported)
{
    GObjectPtr<AtspiCollection> collection(atspi_accessible_get_collection_iface(window));
    if (!collection) {
        *unsupported = true;
        return nullptr;
    }
    GObjectPtr<AtspiStateSet> states(atspi_state_set_new(nullptr));
    atspi_state_set_add(states.get(), ATSPI_STATE_FOCUSED);
    GObjectPtr<AtspiMatchRule> rule(
        atspi_match_rule_new(states.get(), ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, nullptr,
                             ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, FALSE));
    CallError error;
    GArray *matches = atspi_collection_get_matches(collection.get(), rule.get(), ATSPI_Collection_SORT_ORDER_CANONICAL,
                                                   1, TRUE, error.out());
    if (error.failed() || !matches) {
        *unsupported = true;
        if (matches)
            g_array_free(matches, TRUE);
        return nullptr;
    }
    AccessiblePtr found;
    for (guint i = 0; i < matches->len; ++i) {
        AtspiAccessible *match = g_array_index(matches, AtspiAccessible *, i);
        if (!found && match)
            found.reset(match);
        else if (match)
            g_object_unref(match);
    }
    g_array_free(matches, TRUE);
    return found;
}

class AtspiElement : public FocusedTextElement
{
public:
    AtspiElement(AccessiblePtr object, bool qtUnits) : m_object(std::move(object)), m_qtUnits(qtUnits) {}

    std::optional<QString> role() override
    {
        CallError error;
        const AtspiRole role = atspi_accessible_get_role(m_object.get(), error.out());
        if (error.failed())
            return std::nullopt;
        const QString name = takeString(atspi_role_get_name(role));
        return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    }

    bool isPasswordField() override
    {
        CallError error;
        const AtspiRole role = atspi_accessible_get_role(m_object.get(), error.out());
        return !error.failed() && role == ATSPI_ROLE_PASSWORD_TEXT;
    }

    bool hasSelectionRange() override
    {
        GObjectPtr<AtspiText> text(atspi_accessible_get_text_iface(m_object.get()));
        if (!text)
            return false;
        CallError error;
        const int caret = atspi_text_get_caret_offset(text.get(), error.out());
        return !error.failed() && caret >= 0;
    }

    std::optional<QString> selectedText() override
    {
        const GObjectPtr<AtspiText> text = readableText();
        const auto range = text ? selection(text.get()) : std::nullopt;
        if (!range)
            return std::nullopt;
        return textBetween(text.get(), range->first, range->second);
    }

    std::optional<QString> value() override
    {
        const GObjectPtr<AtspiText> text = readableText();
        const std::optional<int> count = text ? characterCount(text.get()) : std::nullopt;
        if (!count)
            return std::nullopt;
        return textBetween(text.get(), 0, *count);
    }

    std::optional<QString> textBeforeCaret(int characters) override
    {
        const GObjectPtr<AtspiText> text = readableText();
        const auto range = text ? selection(text.get()) : std::nullopt;
        if (!range)
            return std::nullopt;
        const std::optional<QString> before =
            textBetween(text.get(), std::max(0, range->first - characters * unitsPerCharacter), range->first);
        return before ? std::optional(Graphemes::right(*before, characters)) : std::nullopt;
    }

    std::optional<QString> textAfterCaret(int characters) override
    {
        const GObjectPtr<AtspiText> text = readableText();
        const auto range = text ? selection(text.get()) : std::nullopt;
        if (!range)
            return std::nullopt;
        const std::optional<int> count = characterCount(text.get());
        if (!count)
            return std::nullopt;
        const std::optional<QString> after =
            textBetween(text.get(), range->second, std::min(*count, range->second + characters * unitsPerCharacter));
        return after ? std::optional(Graphemes::left(*after, characters)) : std::nullopt;
    }

    int replaceSelection(const QString &inserted) override
    {
        if (!mayTouchText())
            return -1;
        GObjectPtr<AtspiText> text(atspi_accessible_get_text_iface(m_object.get()));
        GObjectPtr<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(m_object.get()));
        if (!text || !editable || !hasState(m_object.get(), ATSPI_STATE_EDITABLE))
            return -1;
        CallError error;
        const auto range = selection(text.get());
        if (!range)
            return -1;
        int position = range->first;
        if (range->first < range->second) {
            atspi_editable_text_delete_text(editable.get(), range->first, range->second, error.out());
            if (error.failed())
                return error.code();
        } else {
            position = atspi_text_get_caret_offset(text.get(), error.out());
            if (error.failed() || position < 0)
                return error.failed() ? error.code() : -1;
        }
        const QByteArray utf8 = inserted.toUtf8();
        // Qt takes the length in UTF-16 units; GTK and the AT-SPI default take UTF-8 bytes
        // and count positions in code points.
        const int length = m_qtUnits ? int(inserted.size()) : int(utf8.size());
        const int advance = m_qtUnits ? int(inserted.size()) : int(inserted.toUcs4().size());
        const gboolean done =
            atspi_editable_text_insert_text(editable.get(), position, utf8.constData(), length, error.out());
        if (error.failed() || !done)
            return error.failed() ? error.code() : -1;
        // The caret right after the new text, so a later Backspace undo removes exactly it.
        atspi_text_set_caret_offset(text.get(), position + advance, error.out());
        return 0;
    }

    int deleteBeforeCaret(int characters) override
    {
        if (!mayTouchText())
            return -1;
        GObjectPtr<AtspiText> text(atspi_accessible_get_text_iface(m_object.get()));
        GObjectPtr<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(m_object.get()));
        if (!text || !editable || !hasState(m_object.get(), ATSPI_STATE_EDITABLE))
            return -1;
        CallError error;
        const int caret = atspi_text_get_caret_offset(text.get(), error.out());
        if (error.failed() || caret < 0)
            return error.failed() ? error.code() : -1;
        const QString before = takeString(atspi_text_get_text(text.get(), 0, caret, error.out()));
        if (error.failed())
            return error.code();
        const QString removed = Graphemes::right(before, characters);
        const int length = m_qtUnits ? int(removed.size()) : int(removed.toUcs4().size());
        if (length > caret)
            return -1; // the toolkit counted differently than we think: touch nothing
        if (!atspi_editable_text_delete_text(editable.get(), caret - length, caret, error.out()) || error.failed())
            return error.failed() ? error.code() : -1;
        return 0;
    }

private:
    // Text is read or written only where the role says it is no password field; an
    // unreadable role counts as one.
    bool mayTouchText()
    {
        CallError error;
        const AtspiRole role = atspi_accessible_get_role(m_object.get(), error.out());
        return !error.failed() && role != ATSPI_ROLE_PASSWORD_TEXT;
    }

    // The text interface, where the role allows reading; null otherwise.
    GObjectPtr<AtspiText> readableText()
    {
        if (!mayTouchText())
            return nullptr;
        return GObjectPtr<AtspiText>(atspi_accessible_get_text_iface(m_object.get()));
    }

    // Units enough for the longest characters (emoji sequences) in a read of some characters
    // around the caret; a piece of one cut at the far end falls away with the characters beyond
    // the count.
    static constexpr int unitsPerCharacter = 12;

    // The length of the text in its units; none when unreadable.
    static std::optional<int> characterCount(AtspiText *text)
    {
        CallError error;
        const int count = atspi_text_get_character_count(text, error.out());
        if (error.failed() || count < 0)
            return std::nullopt;
        return count;
    }

    // The text in [start, end); "" for an empty range; none when the call fails.
    static std::optional<QString> textBetween(AtspiText *text, int start, int end)
    {
        if (start >= end)
            return QString();
        CallError error;
        QString between = takeString(atspi_text_get_text(text, start, end, error.out()));
        if (error.failed())
            return std::nullopt;
        return between;
    }

    // The first selection, or the caret as an empty one; none when unreadable.
    static std::optional<std::pair<int, int>> selection(AtspiText *text)
    {
        CallError error;
        const int count = atspi_text_get_n_selections(text, error.out());
        if (error.failed())
            return std::nullopt;
        if (count > 0) {
            GMallocPtr<AtspiRange> range(atspi_text_get_selection(text, 0, error.out()));
            if (error.failed() || !range)
                return std::nullopt;
            return std::pair{std::min(range->start_offset, range->end_offset),
                             std::max(range->start_offset, range->end_offset)};
        }
        const int caret = atspi_text_get_caret_offset(text, error.out());
        if (error.failed() || caret < 0)
            return std::nullopt;
        return std::pair{caret, caret};
    }

    AccessiblePtr m_object;
    bool m_qtUnits;
};

} // namespace

AtspiFocusedText::AtspiFocusedText()
{
    const int status = atspi_init();
    m_ready = status == 0 || status == 1; // 1: already initialised
    if (m_ready)
        atspi_set_timeout(callTimeoutMs, -1);
}

std::unique_ptr<FocusedTextElement> AtspiFocusedText::focusedElement(qint64 processIdentifier)
{
    if (!m_ready)
        return nullptr;
    AccessiblePtr desktop(atspi_get_desktop(0));
    if (!desktop)
        return nullptr;
    CallError error;
    const int applications = atspi_accessible_get_child_count(desktop.get(), error.out());
    if (error.failed())
        return nullptr;
    const guint ownPid = guint(getpid());
    for (int a = 0; a < applications; ++a) {
        AccessiblePtr app(atspi_accessible_get_child_at_index(desktop.get(), a, error.out()));
        if (error.failed() || !app)
            continue;
        // Our own windows answer on this very thread: a call to them would wait for itself.
        const guint pid = atspi_accessible_get_process_id(app.get(), error.out());
        if (error.failed() || pid == ownPid || (processIdentifier > 0 && pid != guint(processIdentifier)))
            continue;
        const int windows = atspi_accessible_get_child_count(app.get(), error.out());
        if (error.failed())
            continue;
        for (int w = 0; w < windows; ++w) {
            AccessiblePtr window(atspi_accessible_get_child_at_index(app.get(), w, error.out()));
            if (error.failed())
                break;
            if (!window || !hasState(window.get(), ATSPI_STATE_ACTIVE))
                continue;
            bool unsupported = false;
            AccessiblePtr focused = collectionFocused(window.get(), &unsupported);
            if (!focused && unsupported) {
                int budget = 5000;
                focused = searchFocused(window.get(), 0, budget);
            }
            if (!focused)
                continue;
            const QString toolkit = takeString(atspi_accessible_get_toolkit_name(app.get(), error.out()));
            const bool qtUnits = toolkit.startsWith(QLatin1String("Qt"), Qt::CaseInsensitive);
            return std::make_unique<AtspiElement>(std::move(focused), qtUnits);
        }
    }
    return nullptr;
}
