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
#include <vector>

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

// One of the user's selections that a paste borrowed: the clipboard always, the primary selection
// for a terminal.
struct SavedSelection
{
    PasteboardSelection selection;
    // What it held; none when its owner did not hand that over in time. Such a selection is never
    // put back: clearing it would lose what it held.
    std::optional<QList<PasteboardItem>> items;
};
using SavedSelections = QList<SavedSelection>;

struct State
{
    std::optional<RunningApplication> targetApp;

    // The user's contents waiting to come back after a paste, and the text we put there.
    struct PendingRestore
    {
        quint64 id;
        QString ourText;
        SavedSelections saved;
        bool secret = false;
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

// Reads a selection without ever blocking on its owner; none when the owner does not answer.
QCoro::Task<std::optional<QList<PasteboardItem>>> readSelection(PasteboardSelection selection)
{
    // Held across the wait: the installed set may be replaced meanwhile.
    const std::shared_ptr<Pasteboard> board = Backends::installed()->pasteboard;
    const std::optional<QList<PasteboardItem>> items = co_await board->read(selection, timing().selectionRead);
    co_return items;
}

QString nameOf(PasteboardSelection selection)
{
    return selection == PasteboardSelection::primary ? u"primary selection"_s : u"clipboard"_s;
}

QCoro::Task<SavedSelections> savePasteboard(bool terminal)
{
    State &s = state();
    // A paste moments ago still has the user's contents waiting: those are what must come back,
    // not our own text that sits on the selections now. The earlier paste may have borrowed the
    // primary selection too: it comes back with this one.
    const std::optional<State::PendingRestore> pending = std::exchange(s.pendingRestore, std::nullopt);
    const QList<PasteboardSelection> ours = selectionsFor(terminal);
    QList<PasteboardSelection> borrowed = ours;
    if (pending)
        for (const SavedSelection &waiting : pending->saved)
            if (!borrowed.contains(waiting.selection))
                borrowed.append(waiting.selection);
    // All asked at once: two busy owners cost one wait.
    std::vector<QCoro::Task<std::optional<QList<PasteboardItem>>>> reads;
    for (const PasteboardSelection selection : std::as_const(borrowed))
        reads.push_back(readSelection(selection));
    SavedSelections saved;
    for (qsizetype i = 0; i < borrowed.size(); ++i) {
        const PasteboardSelection selection = borrowed.at(i);
        const std::optional<QList<PasteboardItem>> current = co_await reads[std::size_t(i)];
        if (pending && current && Pasteboard::plainText(*current) == pending->ourText) {
            const auto waiting =
                std::find_if(pending->saved.cbegin(), pending->saved.cend(),
                             [selection](const SavedSelection &one) { return one.selection == selection; });
            if (waiting != pending->saved.cend()) {
                saved.append(*waiting);
                continue;
            }
        }
        if (!ours.contains(selection))
            continue; // the earlier paste's, changed by the user since: theirs to keep
        if (!current)
            Log::info(u"[TextInjector] The owner of the "_s + nameOf(selection) +
                      u" did not answer; it is not put back after the paste"_s);
        saved.append({selection, current});
    }
    co_return saved;
}

// Puts back what was saved, on each selection that still holds `ourText` (any, when none is
// given): a copy the user made in between is theirs to keep. A selection that was never read is
// left as it is, unless it holds a secret: that is cleared. Whether anything was put back.
QCoro::Task<bool> restorePasteboard(SavedSelections saved, std::optional<QString> ourText = std::nullopt,
                                    bool secret = false)
{
    bool restored = false;
    for (const SavedSelection &one : std::as_const(saved)) {
        if (!one.items && !secret)
            continue;
        if (ourText) {
            const std::optional<QList<PasteboardItem>> current = co_await readSelection(one.selection);
            if (!current || Pasteboard::plainText(*current) != *ourText)
                continue;
        }
        pasteboard().setItems(one.selection, one.items.value_or(QList<PasteboardItem>())); // an empty list clears it
        restored = true;
    }
    co_return restored;
}

QCoro::Task<> restorePending(quint64 id, bool logRestore)
{
    State &s = state();
    if (!s.pendingRestore || s.pendingRestore->id != id)
        co_return; // a later paste took the saved contents over
    const State::PendingRestore pending = std::move(*s.pendingRestore);
    s.pendingRestore.reset();
    const bool restored = co_await restorePasteboard(pending.saved, pending.ourText, pending.secret);
    if (!restored) {
        Log::info(u"[TextInjector] Clipboard changed after the paste, keeping the new contents"_s);
        co_return;
    }
    if (logRestore)
        Log::info(u"[TextInjector] Clipboard restored after injection"_s);
}

// Puts the user's contents back a moment after the target fetched our text, so that a second
// request of the same paste (another type of the text) still finds it.
void queueRestore(const SavedSelections &saved, const QString &ourText, bool secret, bool logRestore)
{
    State &s = state();
    const quint64 id = ++s.lastRestoreId;
    s.pendingRestore = State::PendingRestore{id, ourText, saved, secret};
    QTimer::singleShot(timing().clipboardRestore, Qt::PreciseTimer,
                       [id, logRestore] { restorePending(id, logRestore); });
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
                                 if (window != 0 ? board->sameProcess(requestor, window) : state->pasteSent)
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
// clipboard; a secret is taken back instead, as no program may find it there later. Our own
// windows read our clipboard without asking.
QCoro::Task<TextInjector::Delivery> pasteText(std::optional<RunningApplication> target, QString text, bool terminal,
                                              bool secret, bool logRestore)
{
    const SavedSelections saved = co_await savePasteboard(terminal);
    FetchWatch watch(target);
    // Clipboard managers honour the hint and neither keep nor show the text.
    const QList<PasteboardItem> items =
        secret ? QList<PasteboardItem>{{plainText, text.toUtf8()}, {TextInjector::passwordHintType, "secret"}}
               : QList<PasteboardItem>{{plainText, text.toUtf8()}};
    for (const PasteboardSelection selection : selectionsFor(terminal))
        pasteboard().setItems(selection, items);
    co_await wait(timing().aroundClipboard);
    if (!simulatePaste(terminal)) {
        queueRestore(saved, text, secret, logRestore);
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
        const QString notFetched = u"[TextInjector] The target did not fetch the pasted text within "_s +
                                   QString::number(double(timing().pasteFetch.count()) / 1000.0) + u" s; "_s;
        if (!secret) {
            Log::error(notFetched + u"it stays on the clipboard"_s);
            co_return TextInjector::Delivery::leftOnClipboard;
        }
        Log::error(notFetched + u"a secret is not left on the clipboard"_s);
        co_await restorePasteboard(saved, text, true);
        co_return TextInjector::Delivery::withdrawn;
    }
    queueRestore(saved, text, secret, logRestore);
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
    const SavedSelections saved = co_await savePasteboard(false);
    pasteboard().clearContents(PasteboardSelection::clipboard);
    simulateCopy();
    co_await wait(timing().afterCopy);
    const std::optional<QList<PasteboardItem>> clipboard = co_await readSelection(PasteboardSelection::clipboard);
    const std::optional<QString> copied = clipboard ? Pasteboard::plainText(*clipboard) : std::nullopt;
    co_await restorePasteboard(saved);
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
QCoro::Task<std::optional<QString>> readTerminalSelection(std::shared_ptr<FocusedTextElement> element)
{
    const std::optional<QString> selected = element ? element->selectedText() : std::nullopt;
    if (!selected) {
        Log::debug(u"[TextInjector] readSelectedText: the terminal does not tell its selection"_s);
        co_return std::nullopt;
    }
    if (selected->isEmpty())
        co_return std::nullopt;
    // A busy terminal does not answer: its accessible text stands in.
    const std::optional<QList<PasteboardItem>> items = co_await readSelection(PasteboardSelection::primary);
    const std::optional<QString> primary = items ? Pasteboard::plainText(*items) : std::nullopt;
    const QString text = primary && !primary->isEmpty() ? *primary : *selected;
    Log::debug(u"[TextInjector] readSelectedText: the terminal's selection, "_s +
               QString::number(Graphemes::count(text)) + u" chars"_s);
    co_return text;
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
    if (isTerminal(state().targetApp, element.get())) {
        const std::optional<QString> selection = co_await readTerminalSelection(element);
        co_return selection;
    }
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
