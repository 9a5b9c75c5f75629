#include "dictation/TextInjector.h"

#include "dictation/InsertionSpacing.h"
#include "foundation/FileLogger.h"
#include "foundation/Graphemes.h"
#include "foundation/NextSignal.h"
#include "platform/Backends.h"
#include "platform/FocusedText.h"
#include "platform/FrontmostApplication.h"
#include "platform/KeySynthesizer.h"
#include "platform/Pasteboard.h"
#include "platform/PseudoTerminals.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QTimer>
#include <chrono>

using namespace Qt::StringLiterals;

const QSet<QString> TextInjector::terminalBundleIDs{
    u"com.mitchellh.ghostty"_s, u"com.googlecode.iterm2"_s, u"com.apple.Terminal"_s, u"net.kovidgoyal.kitty"_s,
    u"co.zeit.hyper"_s, u"com.github.wez.wezterm"_s, u"io.alacritty"_s,
    // The same and the common terminals by their desktop application ids.
    u"org.gnome.Terminal"_s, u"org.gnome.Console"_s, u"org.kde.konsole"_s, u"konsole"_s, u"debian-xterm"_s,
    u"debian-uxterm"_s, u"xterm"_s, u"uxterm"_s, u"kitty"_s, u"Alacritty"_s, u"alacritty"_s,
    u"org.wezfurlong.wezterm"_s, u"wezterm"_s, u"foot"_s, u"footclient"_s, u"ghostty"_s, u"com.gexperts.Tilix"_s,
    u"tilix"_s, u"terminator"_s, u"xfce4-terminal"_s, u"hyper"_s, u"qterminal"_s, u"lxterminal"_s, u"mate-terminal"_s,
    u"sakura"_s, u"rxvt-unicode"_s, u"urxvt"_s, u"st"_s, u"st-256color"_s, u"stterm"_s};

const QSet<QString> TextInjector::clipboardPreferredBundleIDs{
    u"com.tinyspeck.slackmacgap"_s, u"com.hnc.Discord"_s, u"com.microsoft.VSCode"_s, u"com.microsoft.VSCodeInsiders"_s,
    u"notion.id"_s, u"com.figma.Desktop"_s, u"com.spotify.client"_s, u"md.obsidian"_s, u"com.brave.Browser"_s,
    // The same applications by their desktop application ids (packages and Flatpak).
    u"slack"_s, u"com.slack.Slack"_s, u"discord"_s, u"com.discordapp.Discord"_s, u"code"_s, u"code-url-handler"_s,
    u"com.visualstudio.code"_s, u"code-insiders"_s, u"spotify"_s, u"com.spotify.Client"_s, u"obsidian"_s,
    u"md.obsidian.Obsidian"_s, u"brave-browser"_s};

// Single- and multi-line text, entry, editable combo box (search entries report "entry" or
// "text"). A "password text" is deliberately absent.
const QSet<QString> TextInjector::textEditableRoles{u"text"_s, u"entry"_s, u"combo box"_s};

namespace {

const QString terminalRole = u"terminal"_s;
const QString plainText = u"text/plain"_s;

// What a paste borrowed of the user's selections: the clipboard always, the primary selection for
// a terminal.
struct SavedSelections
{
    QList<PasteboardItem> clipboard;
    std::optional<QList<PasteboardItem>> primary;
};

struct State
{
    std::optional<RunningApplication> targetApp;

    // The user's contents waiting to come back after a paste, and the text we put there.
    struct PendingRestore
    {
        quint64 id;
        QString ourText;
        SavedSelections saved;
    };
    std::optional<PendingRestore> pendingRestore;
    quint64 lastRestoreId = 0;
};

State &state()
{
    static State s;
    return s;
}

// The installed set keeps these alive; an operation asks again after each wait.
Pasteboard &pasteboard()
{
    return *Backends::installed()->pasteboard;
}

KeySynthesizer &keys()
{
    return *Backends::installed()->keySynthesizer;
}

FrontmostApplication &frontmost()
{
    return *Backends::installed()->frontmostApplication;
}

InjectionTiming timing()
{
    return Backends::installed()->injectionTiming;
}

QCoro::Task<> wait(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

QString bundleIdOf(const std::optional<RunningApplication> &app)
{
    return app && app->bundleIdentifier ? *app->bundleIdentifier : QString();
}

// The focused element of the target application (of any application without a target):
// a window that only looks active in a background application's stale state never counts.
std::unique_ptr<FocusedTextElement> focusedElementOf(const std::optional<RunningApplication> &target)
{
    return Backends::installed()->focusedText->focusedElement(target ? target->processIdentifier : 0);
}

// A listed terminal needs no look at its accessibility tree; any other target does.
std::unique_ptr<FocusedTextElement> elementUnlessListedTerminal(const std::optional<RunningApplication> &target)
{
    return TextInjector::terminalBundleIDs.contains(bundleIdOf(target)) ? nullptr : focusedElementOf(target);
}

void activateTargetApp(const std::optional<RunningApplication> &app)
{
    if (!app) {
        Log::debug(u"[TextInjector] No target app saved"_s);
        return;
    }
    Log::info(u"[TextInjector] Re-activating: "_s + app->localizedName.value_or(u"unknown"_s));
    frontmost().activate(*app);
}

QList<PasteboardSelection> selectionsFor(bool terminal)
{
    if (terminal)
        return {PasteboardSelection::clipboard, PasteboardSelection::primary};
    return {PasteboardSelection::clipboard};
}

SavedSelections savePasteboard(bool terminal)
{
    State &s = state();
    std::optional<State::PendingRestore> pending;
    if (s.pendingRestore) {
        // A paste moments ago still has the user's contents waiting: those are what must come
        // back, not our own text that sits on the selections now.
        pending = std::move(s.pendingRestore);
        s.pendingRestore.reset();
    }
    const auto saved = [&pending](PasteboardSelection selection,
                                  const std::optional<QList<PasteboardItem>> &waiting) -> QList<PasteboardItem> {
        if (pending && waiting && pasteboard().string(selection) == pending->ourText)
            return *waiting;
        return pasteboard().items(selection);
    };
    SavedSelections result;
    result.clipboard =
        saved(PasteboardSelection::clipboard, pending ? std::optional(pending->saved.clipboard) : std::nullopt);
    if (terminal)
        result.primary = saved(PasteboardSelection::primary, pending ? pending->saved.primary : std::nullopt);
    else if (pending && pending->saved.primary && pasteboard().string(PasteboardSelection::primary) == pending->ourText)
        // The earlier paste borrowed the primary selection too: it comes back with this one.
        result.primary = pending->saved.primary;
    return result;
}

// Puts back what was saved, on each selection that still holds `ourText` (any, when none is
// given): a copy the user made in between is theirs to keep. Whether anything was put back.
bool restorePasteboard(const SavedSelections &saved, const std::optional<QString> &ourText = std::nullopt)
{
    bool restored = false;
    const auto restore = [&](PasteboardSelection selection, const QList<PasteboardItem> &items) {
        if (ourText && pasteboard().string(selection) != *ourText)
            return;
        pasteboard().setItems(selection, items); // an empty list clears it
        restored = true;
    };
    restore(PasteboardSelection::clipboard, saved.clipboard);
    if (saved.primary)
        restore(PasteboardSelection::primary, *saved.primary);
    return restored;
}

// Puts the user's contents back a moment after the target fetched our text, so that a second
// request of the same paste (another type of the text) still finds it.
void queueRestore(const SavedSelections &saved, const QString &ourText, bool logRestore)
{
    State &s = state();
    const quint64 id = ++s.lastRestoreId;
    s.pendingRestore = State::PendingRestore{id, ourText, saved};
    QTimer::singleShot(timing().clipboardRestore, Qt::PreciseTimer, [id, logRestore] {
        State &s = state();
        if (!s.pendingRestore || s.pendingRestore->id != id)
            return; // a later paste took the saved contents over
        const State::PendingRestore pending = std::move(*s.pendingRestore);
        s.pendingRestore.reset();
        if (!restorePasteboard(pending.saved, pending.ourText)) {
            Log::info(u"[TextInjector] Clipboard changed after the paste, keeping the new contents"_s);
            return;
        }
        if (logRestore)
            Log::info(u"[TextInjector] Clipboard restored after injection"_s);
    });
}

// The chord the paste sends: terminals take Shift+Insert.
QString pasteChord(bool terminal)
{
    return terminal ? u"Shift+Insert"_s : u"Ctrl+V"_s;
}

bool simulatePaste(bool terminal)
{
    if (!keys().send(terminal ? SyntheticKey::terminalPaste : SyntheticKey::paste)) {
        Log::error(u"[TextInjector] Failed to send XTest "_s + pasteChord(terminal) + u" for paste"_s);
        return false;
    }
    Log::debug(u"[TextInjector] Posted "_s + pasteChord(terminal) + u" via XTest"_s);
    return true;
}

bool simulateCopy()
{
    if (!keys().send(SyntheticKey::copy)) {
        Log::error(u"[TextInjector] Failed to send XTest Ctrl+C for copy"_s);
        return false;
    }
    Log::debug(u"[TextInjector] Posted Ctrl+C via XTest"_s);
    return true;
}

// Tells when the target has fetched what this process offers on the selections. A clipboard
// manager fetches every new text at once: only the target's own requests count, from the moment
// the text is on offer; where the target's window is not known, any program's once the paste's
// keys went out.
class FetchWatch
{
public:
    explicit FetchWatch(std::optional<RunningApplication> target)
        : m_board(Backends::installed()->pasteboard), m_state(std::make_shared<State>())
    {
        const quint64 window = target ? target->window : 0;
        m_connection =
            QObject::connect(m_board.get(), &Pasteboard::fetched,
                             [state = m_state, board = m_board.get(), window](PasteboardSelection, quint64 requestor) {
                                 if (window != 0 ? board->sameClient(requestor, window) : state->pasteSent)
                                     state->fetched = true;
                             });
    }
    ~FetchWatch() { QObject::disconnect(m_connection); }
    FetchWatch(const FetchWatch &) = delete;
    FetchWatch &operator=(const FetchWatch &) = delete;

    void pasteSent() { m_state->pasteSent = true; }

    /// Whether the target fetched the text, by now or within `timeout`.
    QCoro::Task<bool> fetched(std::chrono::milliseconds timeout)
    {
        const QDeadlineTimer deadline(timeout, Qt::PreciseTimer);
        while (!m_state->fetched && !deadline.hasExpired())
            co_await NextSignal(m_board.get(), &Pasteboard::fetched,
                                std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
        co_return m_state->fetched;
    }

private:
    struct State
    {
        bool pasteSent = false;
        bool fetched = false;
    };
    std::shared_ptr<Pasteboard> m_board;
    std::shared_ptr<State> m_state;
    QMetaObject::Connection m_connection;
};

// Offers `text` on the clipboard (and the primary selection for a terminal), pastes it, and
// gives the user's contents back once the target took it: a busy target asks late, and the
// user's clipboard must not be back by then. Text the target never fetched stays where it is:
// the user pastes it by hand, and a late fetch gets the dictation, never the user's older
// clipboard. Our own windows read our clipboard without asking.
QCoro::Task<TextInjector::Delivery> pasteText(std::optional<RunningApplication> target, QString text, bool terminal,
                                              bool secret, bool logRestore)
{
    const SavedSelections saved = savePasteboard(terminal);
    FetchWatch watch(target);
    // Clipboard managers honour the hint and neither keep nor show the text.
    const QList<PasteboardItem> items =
        secret ? QList<PasteboardItem>{{plainText, text.toUtf8()}, {TextInjector::passwordHintType, "secret"}}
               : QList<PasteboardItem>{{plainText, text.toUtf8()}};
    for (const PasteboardSelection selection : selectionsFor(terminal))
        pasteboard().setItems(selection, items);
    co_await wait(timing().aroundClipboard);
    if (!simulatePaste(terminal)) {
        queueRestore(saved, text, logRestore);
        co_return TextInjector::Delivery::failed;
    }
    watch.pasteSent();
    bool fetched = target && target->processIdentifier == QCoreApplication::applicationPid();
    if (!fetched) {
        // A named local: g++ 12 mishandles an await inside a longer expression.
        const bool came = co_await watch.fetched(timing().pasteFetch);
        fetched = came;
    }
    if (!fetched) {
        Log::error(u"[TextInjector] The target did not fetch the pasted text within "_s +
                   QString::number(double(timing().pasteFetch.count()) / 1000.0) + u" s; it stays on the clipboard"_s);
        co_return TextInjector::Delivery::leftOnClipboard;
    }
    queueRestore(saved, text, logRestore);
    co_return TextInjector::Delivery::inserted;
}

QCoro::Task<TextInjector::Delivery> injectViaClipboard(std::optional<RunningApplication> target, QString text,
                                                       bool terminal, bool secret)
{
    const TextInjector::Delivery delivery = co_await pasteText(target, text, terminal, secret, true);
    if (delivery == TextInjector::Delivery::failed)
        Log::error(u"[TextInjector] Clipboard injection failed: could not send XTest "_s + pasteChord(terminal) +
                   u" for paste"_s);
    else if (delivery == TextInjector::Delivery::inserted)
        Log::info(u"[TextInjector] Injected via clipboard + "_s + pasteChord(terminal));
    co_return delivery;
}

// Also reports the role it found and whether it is a password field, for the fallback.
bool injectViaAccessibility(const QString &text, FocusedTextElement *element, bool *passwordField)
{
    if (!element) {
        Log::debug(u"[TextInjector] AT-SPI: no focused element"_s);
        return false;
    }
    const QString role = element->role().value_or(u"unknown"_s);
    *passwordField = element->isPasswordField();
    Log::debug(u"[TextInjector] AT-SPI: focused element role = "_s + role);
    if (!TextInjector::textEditableRoles.contains(role) || *passwordField) {
        Log::debug(u"[TextInjector] AT-SPI: role '"_s + role +
                   u"' is not a known text control, skipping AT-SPI path"_s);
        return false;
    }
    if (!element->hasSelectionRange()) {
        Log::debug(u"[TextInjector] AT-SPI: no selected text range"_s);
        return false;
    }
    const int error = element->replaceSelection(text);
    if (error != 0) {
        Log::error(u"[TextInjector] AT-SPI: inserting the text failed ("_s + QString::number(error) + u")"_s);
        return false;
    }
    Log::info(u"[TextInjector] Injected via AT-SPI (role: "_s + role + u")"_s);
    return true;
}

// The path for a terminal or an application listed for the clipboard, else the accessibility
// insertion into `element` (the target's focused element, looked up after the activation; null
// when there is none) with the clipboard as the fallback.
QCoro::Task<TextInjector::Delivery> handOver(std::optional<RunningApplication> target, QString text, bool secret,
                                             FocusedTextElement *element, bool terminal)
{
    const QString bundleId = bundleIdOf(target);
    if (terminal) {
        Log::info(u"[TextInjector] Target is a terminal ("_s + bundleId + u"), using clipboard path"_s);
        const TextInjector::Delivery delivery = co_await injectViaClipboard(target, text, true, secret);
        co_return delivery;
    }
    if (TextInjector::clipboardPreferredBundleIDs.contains(bundleId)) {
        Log::info(u"[TextInjector] Target app ("_s + bundleId + u") prefers clipboard path"_s);
        const TextInjector::Delivery delivery = co_await injectViaClipboard(target, text, false, secret);
        co_return delivery;
    }
    bool passwordField = false;
    if (injectViaAccessibility(text, element, &passwordField))
        co_return TextInjector::Delivery::inserted;
    Log::info(u"[TextInjector] AT-SPI injection failed, falling back to clipboard"_s);
    const TextInjector::Delivery delivery = co_await injectViaClipboard(target, text, false, secret || passwordField);
    co_return delivery;
}

QCoro::Task<std::optional<QString>> readSelectedTextViaClipboard()
{
    const SavedSelections saved = savePasteboard(false);
    pasteboard().clearContents(PasteboardSelection::clipboard);
    simulateCopy();
    co_await wait(timing().afterCopy);
    const std::optional<QString> copied = pasteboard().string(PasteboardSelection::clipboard);
    restorePasteboard(saved);
    if (copied && !copied->isEmpty()) {
        Log::debug(u"[TextInjector] readSelectedTextViaClipboard: got "_s + QString::number(Graphemes::count(*copied)) +
                   u" chars"_s);
        co_return copied;
    }
    Log::debug(u"[TextInjector] readSelectedTextViaClipboard: no text copied"_s);
    co_return std::nullopt;
}

// A terminal's selection, without a key: Ctrl+C interrupts its program, and Ctrl+Shift+C does in
// some terminals too. Its accessibility interface tells whether something is selected; the text
// itself comes from the primary selection, which the terminal set, as its accessible text can
// be off after scrolling back. A terminal that tells nothing is taken to have no selection.
std::optional<QString> readTerminalSelection(FocusedTextElement *element)
{
    const std::optional<QString> selected = element ? element->selectedText() : std::nullopt;
    if (!selected) {
        Log::debug(u"[TextInjector] readSelectedText: the terminal does not tell its selection"_s);
        return std::nullopt;
    }
    if (selected->isEmpty())
        return std::nullopt;
    const std::optional<QString> primary = pasteboard().string(PasteboardSelection::primary);
    const QString text = primary && !primary->isEmpty() ? *primary : *selected;
    Log::debug(u"[TextInjector] readSelectedText: the terminal's selection, "_s +
               QString::number(Graphemes::count(text)) + u" chars"_s);
    return text;
}

} // namespace

const std::optional<RunningApplication> &TextInjector::targetApp()
{
    return state().targetApp;
}

void TextInjector::saveTargetApp()
{
    State &s = state();
    s.targetApp = frontmost().frontmost();
    const QString name = s.targetApp && s.targetApp->localizedName ? *s.targetApp->localizedName : u"nil"_s;
    Log::info(u"[TextInjector] Saved target app: "_s + name);
}

std::shared_ptr<FocusedTextElement> TextInjector::targetElement()
{
    return focusedElementOf(state().targetApp);
}

bool TextInjector::isTerminal(const std::optional<RunningApplication> &target, FocusedTextElement *element)
{
    if (terminalBundleIDs.contains(bundleIdOf(target)))
        return true;
    const std::optional<QString> role = element ? element->role() : std::nullopt;
    if (role == terminalRole)
        return true;
    // An application with a terminal pane of its own (an editor) is not taken for one while one of
    // its text controls has the focus.
    if (element && (element->isPasswordField() || (role && textEditableRoles.contains(*role))))
        return false;
    return target && target->processIdentifier > 0 &&
           Backends::installed()->pseudoTerminals->holdsMaster(target->processIdentifier);
}

QCoro::Task<std::optional<QString>> TextInjector::readSelectedText(std::shared_ptr<FocusedTextElement> element,
                                                                   std::function<QCoro::Task<bool>()> mayCopy)
{
    if (!element) {
        Log::debug(u"[TextInjector] readSelectedTextViaAtspi: no focused element"_s);
    } else if (element->isPasswordField()) {
        // Copying would put the secret on the clipboard, where any program can read it.
        Log::debug(u"[TextInjector] readSelectedText: password field, not copying"_s);
        co_return std::nullopt;
    }
    if (isTerminal(state().targetApp, element.get()))
        co_return readTerminalSelection(element.get());
    const std::optional<QString> selected = element ? element->selectedText() : std::nullopt;
    if (selected && !selected->isEmpty()) {
        Log::debug(u"[TextInjector] readSelectedTextViaAtspi: got "_s + QString::number(Graphemes::count(*selected)) +
                   u" chars"_s);
        co_return selected;
    }
    // A focused text that says nothing is selected is believed: a copy would only ask again.
    if (selected)
        co_return std::nullopt;
    if (element)
        Log::debug(u"[TextInjector] readSelectedTextViaAtspi: cannot read selected text"_s);
    if (mayCopy) {
        const bool copy = co_await mayCopy();
        if (!copy)
            co_return std::nullopt;
    }
    co_return co_await readSelectedTextViaClipboard();
}

bool TextInjector::targetHasPasswordField(FocusedTextElement *element)
{
    return element && element->isPasswordField();
}

std::optional<QString> TextInjector::readSurroundingText(FocusedTextElement *element)
{
    if (isTerminal(state().targetApp, element)) {
        Log::debug(u"[TextInjector] readSurroundingText: skipping terminal"_s);
        return std::nullopt;
    }
    if (!element) {
        Log::debug(u"[TextInjector] readSurroundingText: no focused element"_s);
        return std::nullopt;
    }
    const auto value = element->isPasswordField() ? std::nullopt : element->value();
    if (!value) {
        Log::debug(u"[TextInjector] readSurroundingText: no AT-SPI text"_s);
        return std::nullopt;
    }
    if (value->isEmpty())
        return std::nullopt;
    const QString text = Graphemes::right(*value, 500);
    Log::debug(u"[TextInjector] readSurroundingText: got "_s + QString::number(Graphemes::count(text)) + u" chars"_s);
    return text;
}

QCoro::Task<TextInjector::Delivery> TextInjector::inject(QString text, bool secret)
{
    // The application activated is the one whose id picks the path, even if a key-down
    // replaces the target while we wait.
    const std::optional<RunningApplication> target = state().targetApp;
    activateTargetApp(target);
    co_await wait(timing().afterActivation);
    const bool preferred = clipboardPreferredBundleIDs.contains(bundleIdOf(target));
    const std::unique_ptr<FocusedTextElement> element = preferred ? nullptr : elementUnlessListedTerminal(target);
    const bool terminal = isTerminal(target, element.get());
    const Delivery delivery = co_await handOver(target, text, secret, element.get(), terminal);
    co_return delivery;
}

QCoro::Task<TextInjector::Insertion>
TextInjector::insertDictation(QString text, std::function<std::optional<QString>()> assumedBefore)
{
    const std::optional<RunningApplication> target = state().targetApp;
    activateTargetApp(target);
    co_await wait(timing().afterActivation);
    // A terminal's text is never read; an editor that takes the clipboard may still tell it.
    const std::unique_ptr<FocusedTextElement> element = elementUnlessListedTerminal(target);
    const bool terminal = isTerminal(target, element.get());
    // The ends of the text around the caret, where they may be read: not in a password field, nor
    // in a terminal, whose screen may hold anything.
    const bool readable = !terminal && element && !element->isPasswordField();
    const int characters = InsertionSpacing::contextCharacters;
    Insertion insertion{text, readable ? element->textBeforeCaret(characters) : std::nullopt,
                        readable ? element->textAfterCaret(characters) : std::nullopt};
    const bool read = insertion.before.has_value();
    // Nothing is put into a password field that was not said.
    if (!read && assumedBefore && !TextInjector::targetHasPasswordField(element.get()))
        insertion.before = assumedBefore();
    const QString separator = InsertionSpacing::separator(insertion.before, text);
    if (!separator.isEmpty())
        Log::info(read ? u"[TextInjector] A space goes before the text, after the text before the caret"_s
                       : u"[TextInjector] A space goes before the text, after the last dictation into this window"_s);
    // The same rule, seen from the text after the caret.
    const QString trailing = insertion.after ? InsertionSpacing::separator(text, *insertion.after) : QString();
    if (!trailing.isEmpty())
        Log::info(u"[TextInjector] A space goes after the text, before the text after the caret"_s);
    insertion.text = separator + text + trailing;
    insertion.delivery = co_await handOver(target, insertion.text, false, element.get(), terminal);
    co_return insertion;
}

QCoro::Task<TextInjector::Delivery> TextInjector::replaceLastInjection(int oldCharCount, QString newText)
{
    const std::optional<RunningApplication> target = state().targetApp;
    activateTargetApp(target);
    co_await wait(timing().afterActivation);
    const std::unique_ptr<FocusedTextElement> element = elementUnlessListedTerminal(target);
    const bool terminal = isTerminal(target, element.get());
    // A terminal has no selection to paste over: Shift+Left reaches its program as an escape
    // sequence. The old text is erased instead.
    const SyntheticKey select = terminal ? SyntheticKey::backspace : SyntheticKey::selectLeft;
    if (oldCharCount > 0 && !keys().send(select, oldCharCount)) {
        Log::error(terminal ? u"[TextInjector] Failed to send XTest BackSpace"_s
                            : u"[TextInjector] Failed to send XTest Shift+Left"_s);
        co_return Delivery::failed;
    }
    co_await wait(timing().aroundClipboard);
    const Delivery delivery = co_await pasteText(target, newText, terminal, false, false);
    Log::info(u"[TextInjector] Replaced "_s + QString::number(oldCharCount) + u" chars with "_s +
              QString::number(Graphemes::count(newText)) + u" chars"_s);
    co_return delivery;
}

QCoro::Task<bool> TextInjector::deleteLastInjection(int charCount)
{
    const std::optional<RunningApplication> target = state().targetApp;
    activateTargetApp(target);
    co_await wait(timing().afterActivation);
    const QString bundleId = bundleIdOf(target);
    if (charCount > 0 && !terminalBundleIDs.contains(bundleId) && !clipboardPreferredBundleIDs.contains(bundleId)) {
        // A toolkit's Backspace removes a single code point of an emoji sequence or of a
        // letter with combining marks, which would leave pieces of the insertion behind:
        // a text control that took the accessibility insertion deletes exactly instead.
        const auto element = focusedElementOf(target);
        if (element && textEditableRoles.contains(element->role().value_or(QString())) && !element->isPasswordField() &&
            element->deleteBeforeCaret(charCount) == 0) {
            Log::info(u"[TextInjector] Deleted "_s + QString::number(charCount) + u" chars via AT-SPI"_s);
            co_return true;
        }
    }
    if (charCount > 0 && !keys().send(SyntheticKey::backspace, charCount)) {
        Log::error(u"[TextInjector] Failed to send XTest BackSpace"_s);
        co_return false;
    }
    Log::info(u"[TextInjector] Deleted "_s + QString::number(charCount) + u" chars via Backspace"_s);
    co_return true;
}
