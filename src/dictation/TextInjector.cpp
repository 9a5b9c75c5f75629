#include "dictation/TextInjector.h"

#include "dictation/InsertionSpacing.h"
#include "dictation/SelectionLoans.h"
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
struct State
{
    std::optional<RunningApplication> targetApp;
    // The paste the last insertion made; 0 when it made none.
    quint64 lastPaste = 0;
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

// Offers `text` on the clipboard (and the primary selection for a terminal) and pastes it; the
// person's contents come back once the target took it (SelectionLoans). A target that did not take
// it in time is asked whether it is at work: one that answers went past it (the text stays on the
// clipboard, to be pasted by hand); one that does not is busy or stopped, and gets the text when it
// comes to the paste, never the person's older clipboard nor a later paste's text.
QCoro::Task<TextInjector::Delivery> pasteText(std::optional<RunningApplication> target, QString text, bool terminal,
                                              bool logRestore)
{
    const quint64 paste = co_await SelectionLoans::offer(text, selectionsFor(terminal), target, logRestore);
    state().lastPaste = paste;
    co_await wait(timing().aroundClipboard);
    // Noted before they go: the target may ask for the text as soon as it has them.
    SelectionLoans::keysSent(paste);
    if (!simulatePaste(terminal)) {
        SelectionLoans::abandon(paste);
        co_return TextInjector::Delivery::failed;
    }
    const bool taken = co_await SelectionLoans::taken(paste, timing().pasteFetch);
    if (taken)
        co_return TextInjector::Delivery::inserted;
    const QString within = QString::number(double(timing().pasteFetch.count()) / 1000.0) + u" s"_s;
    // Held across the wait: the installed set may be replaced meanwhile.
    const std::shared_ptr<KeySynthesizer> synthesizer = Backends::installed()->keySynthesizer;
    const WindowAnswer answer =
        target ? co_await synthesizer->ask(target->window, timing().windowAnswer) : WindowAnswer::cannotAsk;
    if (answer == WindowAnswer::answered) {
        co_await wait(timing().afterAnswer);
        if (SelectionLoans::takenState(paste) == true)
            co_return TextInjector::Delivery::inserted;
        SelectionLoans::passedBy(paste);
        Log::error(u"[TextInjector] The target did not fetch the pasted text within "_s + within +
                   u" and answers: it went past the paste. The text stays on the clipboard, to be pasted by hand"_s);
        co_return TextInjector::Delivery::leftOnClipboard;
    }
    Log::error(u"[TextInjector] The target did not fetch the pasted text within "_s + within +
               u" and is not answering; the text goes in when it takes the paste, it stays on the clipboard until "
               u"then, and what the clipboard held comes back once the target takes it"_s);
    co_return TextInjector::Delivery::pending;
}

QCoro::Task<TextInjector::Delivery> injectViaClipboard(std::optional<RunningApplication> target, QString text,
                                                       bool terminal)
{
    const TextInjector::Delivery delivery = co_await pasteText(target, text, terminal, true);
    if (delivery == TextInjector::Delivery::failed)
        Log::error(u"[TextInjector] Clipboard injection failed: could not send XTest "_s + pasteChord(terminal) +
                   u" for paste"_s);
    else if (delivery == TextInjector::Delivery::inserted)
        Log::info(u"[TextInjector] Injected via clipboard + "_s + pasteChord(terminal));
    co_return delivery;
}

// A password never goes on the clipboard or the primary selection, where every program may read
// it and clipboard managers keep it on disk: it is typed, character by character, and where that
// cannot be done it is not inserted at all. Neither the text nor its characters are logged.
QCoro::Task<TextInjector::Delivery> typePassword(std::optional<RunningApplication> target, QString text)
{
    const QString length = QString::number(Graphemes::count(text));
    // Held across the typing, which may wait for the window between turns of lent keys.
    const std::shared_ptr<KeySynthesizer> synthesizer = Backends::installed()->keySynthesizer;
    const Typing typing = co_await synthesizer->type(text, target ? target->window : 0);
    switch (typing) {
    case Typing::typed:
        Log::info(u"[TextInjector] Typed "_s + length + u" chars into a password field via XTest"_s);
        co_return TextInjector::Delivery::inserted;
    case Typing::noKeys:
        Log::error(u"[TextInjector] Failed to send XTest keys to type into a password field"_s);
        co_return TextInjector::Delivery::failed;
    case Typing::controlCharacter:
        Log::error(u"[TextInjector] The text for a password field holds a control character, which a key would "
                   u"act on; nothing was typed, and it is not put on the clipboard"_s);
        co_return TextInjector::Delivery::notTyped;
    case Typing::noKey:
        Log::error(u"[TextInjector] The text for a password field holds a character that no key of the layout "
                   u"makes and no spare key can be lent to; nothing was typed, and it is not put on the clipboard"_s);
        co_return TextInjector::Delivery::notTypedNoKey;
    case Typing::interrupted:
        break;
    }
    Log::error(u"[TextInjector] The window stopped taking keys while a password was typed in turns; only its "
               u"beginning went in"_s);
    co_return TextInjector::Delivery::partlyTyped;
}

bool injectViaAccessibility(const QString &text, FocusedTextElement *element)
{
    if (!element) {
        Log::debug(u"[TextInjector] AT-SPI: no focused element"_s);
        return false;
    }
    const QString role = element->role().value_or(u"unknown"_s);
    Log::debug(u"[TextInjector] AT-SPI: focused element role = "_s + role);
    if (!TextInjector::textEditableRoles.contains(role)) {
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

// A secret, or any text for a password field, is typed. Otherwise the path for a terminal or an
// application listed for the clipboard, else the accessibility insertion into `element` (the
// target's focused element, looked up after the activation; null when there is none) with the
// clipboard as the fallback.
QCoro::Task<TextInjector::Delivery> handOver(std::optional<RunningApplication> target, QString text, bool secret,
                                             FocusedTextElement *element, bool terminal)
{
    if (secret || TextInjector::targetHasPasswordField(element)) {
        Log::info(u"[TextInjector] Target is a password field, typing the text"_s);
        const TextInjector::Delivery delivery = co_await typePassword(target, text);
        co_return delivery;
    }
    const QString bundleId = bundleIdOf(target);
    // The window comes to its keys in order: the text goes behind the paste it has not taken yet.
    if (SelectionLoans::awaitsTake(target)) {
        Log::info(u"[TextInjector] A paste into the target has not been taken yet; the text is pasted behind it"_s);
        const TextInjector::Delivery delivery = co_await injectViaClipboard(target, text, terminal);
        co_return delivery;
    }
    if (terminal) {
        Log::info(u"[TextInjector] Target is a terminal ("_s + bundleId + u"), using clipboard path"_s);
        const TextInjector::Delivery delivery = co_await injectViaClipboard(target, text, true);
        co_return delivery;
    }
    if (TextInjector::clipboardPreferredBundleIDs.contains(bundleId)) {
        Log::info(u"[TextInjector] Target app ("_s + bundleId + u") prefers clipboard path"_s);
        const TextInjector::Delivery delivery = co_await injectViaClipboard(target, text, false);
        co_return delivery;
    }
    if (injectViaAccessibility(text, element))
        co_return TextInjector::Delivery::inserted;
    Log::info(u"[TextInjector] AT-SPI injection failed, falling back to clipboard"_s);
    const TextInjector::Delivery delivery = co_await injectViaClipboard(target, text, false);
    co_return delivery;
}

// Borrows the clipboard for a copy and puts back at once what it held: the person's contents, or
// the text of a paste still waiting for its target. A clipboard whose owner does not hand over
// what it holds is left alone: no copy would come back to it.
QCoro::Task<std::optional<QString>> readSelectedTextViaClipboard()
{
    const SelectionLoans::CopyGuard copying;
    const std::optional<QList<PasteboardItem>> held = co_await SelectionLoans::read(PasteboardSelection::clipboard);
    if (!held) {
        Log::info(u"[TextInjector] The owner of the clipboard did not answer; the selection is not copied"_s);
        co_return std::nullopt;
    }
    pasteboard().clearContents(PasteboardSelection::clipboard);
    simulateCopy();
    co_await wait(timing().afterCopy);
    const std::optional<QList<PasteboardItem>> clipboard =
        co_await SelectionLoans::read(PasteboardSelection::clipboard);
    const std::optional<QString> copied = clipboard ? Pasteboard::plainText(*clipboard) : std::nullopt;
    pasteboard().setItems(PasteboardSelection::clipboard, *held); // an empty list clears it, as it was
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
    const std::optional<QList<PasteboardItem>> items = co_await SelectionLoans::read(PasteboardSelection::primary);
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

quint64 TextInjector::lastPaste()
{
    return state().lastPaste;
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
    // A window that is not answering gets no key but those that deliver its dictation: a copy would
    // wait in it, and put its selection on the clipboard between two pastes when it wakes.
    const std::optional<RunningApplication> target = state().targetApp;
    if (SelectionLoans::awaitsTake(target)) {
        Log::info(u"[TextInjector] readSelectedText: a paste into the window has not been taken yet; no copy is "
                  u"sent to a window that is not answering"_s);
        co_return std::nullopt;
    }
    if (target && target->window != 0) {
        const std::shared_ptr<KeySynthesizer> synthesizer = Backends::installed()->keySynthesizer;
        const WindowAnswer answer = co_await synthesizer->ask(target->window, timing().windowAnswer);
        if (answer == WindowAnswer::silent) {
            Log::info(u"[TextInjector] readSelectedText: the window is not answering; no copy is sent"_s);
            co_return std::nullopt;
        }
    }
    const std::optional<QString> copied = co_await readSelectedTextViaClipboard();
    co_return copied;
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
    state().lastPaste = 0;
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
    state().lastPaste = 0;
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
    state().lastPaste = 0;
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
    // What replaces the text in a password field is typed over the selection, as any text for one.
    Delivery delivery = Delivery::inserted;
    if (targetHasPasswordField(element.get())) {
        const Delivery typed = co_await typePassword(target, newText);
        delivery = typed;
    } else {
        const Delivery pasted = co_await pasteText(target, newText, terminal, false);
        delivery = pasted;
    }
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
