#include "dictation/TextInjector.h"

#include "dictation/InsertionSpacing.h"
#include "foundation/FileLogger.h"
#include "foundation/Graphemes.h"
#include "platform/Backends.h"
#include "platform/FocusedText.h"
#include "platform/FrontmostApplication.h"
#include "platform/KeySynthesizer.h"
#include "platform/Pasteboard.h"

#include <QCoroTimer>
#include <QTimer>
#include <chrono>

using namespace Qt::StringLiterals;

const QSet<QString> TextInjector::terminalBundleIDs{
    u"com.mitchellh.ghostty"_s, u"com.googlecode.iterm2"_s, u"com.apple.Terminal"_s, u"net.kovidgoyal.kitty"_s,
    u"co.zeit.hyper"_s, u"com.github.wez.wezterm"_s, u"io.alacritty"_s,
    // The same and the common terminals by their desktop application ids.
    u"org.gnome.Terminal"_s, u"org.gnome.Console"_s, u"org.kde.konsole"_s, u"debian-xterm"_s, u"debian-uxterm"_s,
    u"xterm"_s, u"uxterm"_s, u"kitty"_s, u"Alacritty"_s, u"alacritty"_s, u"org.wezfurlong.wezterm"_s, u"wezterm"_s,
    u"foot"_s, u"footclient"_s, u"ghostty"_s, u"com.gexperts.Tilix"_s, u"terminator"_s, u"xfce4-terminal"_s,
    u"hyper"_s};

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

    // The user's contents waiting to come back after a paste, and the text we put there.
    struct PendingRestore
    {
        quint64 id;
        QString ourText;
        QList<PasteboardItem> items;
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

bool isTerminal(const std::optional<RunningApplication> &app)
{
    return TextInjector::terminalBundleIDs.contains(bundleIdOf(app));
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

QList<PasteboardItem> savePasteboard()
{
    State &s = state();
    if (s.pendingRestore) {
        // A paste moments ago still has the user's contents waiting: those are what must
        // come back, not our own text that sits on the clipboard now.
        State::PendingRestore pending = std::move(*s.pendingRestore);
        s.pendingRestore.reset();
        if (pasteboard().string() == pending.ourText)
            return pending.items;
    }
    return pasteboard().items();
}

void restorePasteboard(const QList<PasteboardItem> &items)
{
    if (items.isEmpty())
        pasteboard().clearContents();
    else
        pasteboard().setItems(items);
}

// Puts the user's contents back after the paste had time to fetch our text, unless the
// clipboard changed meanwhile: a copy the user made in between is theirs to keep.
void queueRestore(const QList<PasteboardItem> &items, const QString &ourText, bool logRestore)
{
    State &s = state();
    const quint64 id = ++s.lastRestoreId;
    s.pendingRestore = State::PendingRestore{id, ourText, items};
    QTimer::singleShot(timing().clipboardRestore, Qt::PreciseTimer, [id, logRestore] {
        State &s = state();
        if (!s.pendingRestore || s.pendingRestore->id != id)
            return; // a later paste took the saved contents over
        const State::PendingRestore pending = std::move(*s.pendingRestore);
        s.pendingRestore.reset();
        if (pasteboard().string() != pending.ourText) {
            Log::info(u"[TextInjector] Clipboard changed after the paste, keeping the new contents"_s);
            return;
        }
        restorePasteboard(pending.items);
        if (logRestore)
            Log::info(u"[TextInjector] Clipboard restored after injection"_s);
    });
}

// The chord the paste sends: terminals take Ctrl+Shift+V.
QString pasteChord(bool terminal)
{
    return terminal ? u"Ctrl+Shift+V"_s : u"Ctrl+V"_s;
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

bool simulateCopy(bool terminal)
{
    const QString copyChord = terminal ? u"Ctrl+Shift+C"_s : u"Ctrl+C"_s;
    if (!keys().send(terminal ? SyntheticKey::terminalCopy : SyntheticKey::copy)) {
        Log::error(u"[TextInjector] Failed to send XTest "_s + copyChord + u" for copy"_s);
        return false;
    }
    Log::debug(u"[TextInjector] Posted "_s + copyChord + u" via XTest"_s);
    return true;
}

QCoro::Task<bool> injectViaClipboard(QString text, bool terminal, bool secret)
{
    const QList<PasteboardItem> saved = savePasteboard();
    pasteboard().clearContents();
    if (secret)
        // Clipboard managers honour this hint and neither keep nor show the text.
        pasteboard().setItems({{u"text/plain"_s, text.toUtf8()}, {TextInjector::passwordHintType, "secret"}});
    else
        pasteboard().setString(text);
    co_await wait(timing().aroundClipboard);
    const bool posted = simulatePaste(terminal);
    queueRestore(saved, text, true);
    if (!posted) {
        Log::error(u"[TextInjector] Clipboard injection failed: could not send XTest "_s + pasteChord(terminal) +
                   u" for paste"_s);
        co_return false;
    }
    Log::info(u"[TextInjector] Injected via clipboard + "_s + pasteChord(terminal));
    co_return true;
}

// Also reports the role it found and whether it is a password field, for the fallback.
bool injectViaAccessibility(const QString &text, FocusedTextElement *element, QString *roleFound, bool *passwordField)
{
    if (!element) {
        Log::debug(u"[TextInjector] AT-SPI: no focused element"_s);
        return false;
    }
    const QString role = element->role().value_or(u"unknown"_s);
    *roleFound = role;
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

// The path by the target's id, else the accessibility insertion into `element` (the target's
// focused element, looked up after the activation; null when there is none) with the clipboard
// as the fallback.
QCoro::Task<bool> handOver(std::optional<RunningApplication> target, QString text, bool secret,
                           FocusedTextElement *element)
{
    const QString bundleId = bundleIdOf(target);
    if (TextInjector::terminalBundleIDs.contains(bundleId)) {
        Log::info(u"[TextInjector] Target is a terminal ("_s + bundleId + u"), using clipboard path"_s);
        const bool pasted = co_await injectViaClipboard(text, true, secret);
        co_return pasted;
    }
    if (TextInjector::clipboardPreferredBundleIDs.contains(bundleId)) {
        Log::info(u"[TextInjector] Target app ("_s + bundleId + u") prefers clipboard path"_s);
        const bool pasted = co_await injectViaClipboard(text, false, secret);
        co_return pasted;
    }
    QString role;
    bool passwordField = false;
    if (injectViaAccessibility(text, element, &role, &passwordField))
        co_return true;
    Log::info(u"[TextInjector] AT-SPI injection failed, falling back to clipboard"_s);
    const bool pasted = co_await injectViaClipboard(text, role == terminalRole, secret || passwordField);
    co_return pasted;
}

// The end of the text before the caret of `element`; none where it cannot or must not be read
// (a password field, a terminal, whose screen may hold anything).
std::optional<QString> readTextBeforeCaret(FocusedTextElement *element)
{
    if (!element || element->isPasswordField() || element->role() == terminalRole)
        return std::nullopt;
    return element->textBeforeCaret(InsertionSpacing::contextCharacters);
}

struct SelectionRead
{
    std::optional<QString> text;
    bool passwordField = false;
    bool terminal = false;
};

SelectionRead readSelectedTextViaAtspi(FocusedTextElement *element)
{
    SelectionRead result;
    if (!element) {
        Log::debug(u"[TextInjector] readSelectedTextViaAtspi: no focused element"_s);
        return result;
    }
    result.passwordField = element->isPasswordField();
    result.terminal = element->role() == terminalRole;
    const auto selected = result.passwordField ? std::nullopt : element->selectedText();
    if (!selected) {
        Log::debug(u"[TextInjector] readSelectedTextViaAtspi: cannot read selected text"_s);
        return result;
    }
    if (selected->isEmpty())
        return result;
    Log::debug(u"[TextInjector] readSelectedTextViaAtspi: got "_s + QString::number(Graphemes::count(*selected)) +
               u" chars"_s);
    result.text = selected;
    return result;
}

QCoro::Task<std::optional<QString>> readSelectedTextViaClipboard(bool terminal)
{
    const QList<PasteboardItem> saved = savePasteboard();
    pasteboard().clearContents();
    simulateCopy(terminal);
    co_await wait(timing().afterCopy);
    const std::optional<QString> copied = pasteboard().string();
    restorePasteboard(saved);
    if (copied && !copied->isEmpty()) {
        Log::debug(u"[TextInjector] readSelectedTextViaClipboard: got "_s + QString::number(Graphemes::count(*copied)) +
                   u" chars"_s);
        co_return copied;
    }
    Log::debug(u"[TextInjector] readSelectedTextViaClipboard: no text copied"_s);
    co_return std::nullopt;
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

QCoro::Task<std::optional<QString>> TextInjector::readSelectedText(std::shared_ptr<FocusedTextElement> element,
                                                                   std::function<QCoro::Task<bool>()> mayCopy)
{
    const SelectionRead viaAtspi = readSelectedTextViaAtspi(element.get());
    if (viaAtspi.text)
        co_return viaAtspi.text;
    if (viaAtspi.passwordField) {
        // Copying would put the secret on the clipboard, where any program can read it.
        Log::debug(u"[TextInjector] readSelectedText: password field, not copying"_s);
        co_return std::nullopt;
    }
    const bool terminal = isTerminal(state().targetApp) || viaAtspi.terminal;
    if (mayCopy) {
        const bool copy = co_await mayCopy();
        if (!copy)
            co_return std::nullopt;
    }
    co_return co_await readSelectedTextViaClipboard(terminal);
}

bool TextInjector::targetHasPasswordField(FocusedTextElement *element)
{
    return element && element->isPasswordField();
}

std::optional<QString> TextInjector::readSurroundingText(FocusedTextElement *element)
{
    if (isTerminal(state().targetApp)) {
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

QCoro::Task<bool> TextInjector::inject(QString text, bool secret)
{
    // The application activated is the one whose id picks the path, even if a key-down
    // replaces the target while we wait.
    const std::optional<RunningApplication> target = state().targetApp;
    activateTargetApp(target);
    co_await wait(timing().afterActivation);
    const QString bundleId = bundleIdOf(target);
    const bool listed = terminalBundleIDs.contains(bundleId) || clipboardPreferredBundleIDs.contains(bundleId);
    const std::unique_ptr<FocusedTextElement> element = listed ? nullptr : focusedElementOf(target);
    const bool handed = co_await handOver(target, text, secret, element.get());
    co_return handed;
}

QCoro::Task<std::optional<TextInjector::Insertion>>
TextInjector::insertDictation(QString text, std::function<std::optional<QString>()> assumedBefore)
{
    const std::optional<RunningApplication> target = state().targetApp;
    activateTargetApp(target);
    co_await wait(timing().afterActivation);
    // A terminal's text is never read; an editor that takes the clipboard may still tell it.
    const std::unique_ptr<FocusedTextElement> element = isTerminal(target) ? nullptr : focusedElementOf(target);
    Insertion insertion{text, readTextBeforeCaret(element.get())};
    const bool read = insertion.before.has_value();
    // Nothing is put into a password field that was not said.
    if (!read && assumedBefore && !TextInjector::targetHasPasswordField(element.get()))
        insertion.before = assumedBefore();
    const QString separator = InsertionSpacing::separator(insertion.before, text);
    if (!separator.isEmpty()) {
        insertion.text = separator + text;
        Log::info(read ? u"[TextInjector] A space goes before the text, after the text before the caret"_s
                       : u"[TextInjector] A space goes before the text, after the last dictation into this window"_s);
    }
    const bool handed = co_await handOver(target, insertion.text, false, element.get());
    if (!handed)
        co_return std::nullopt;
    co_return std::optional<Insertion>(std::move(insertion));
}

QCoro::Task<bool> TextInjector::replaceLastInjection(int oldCharCount, QString newText)
{
    const std::optional<RunningApplication> target = state().targetApp;
    activateTargetApp(target);
    co_await wait(timing().afterActivation);
    if (oldCharCount > 0 && !keys().send(SyntheticKey::selectLeft, oldCharCount)) {
        Log::error(u"[TextInjector] Failed to send XTest Shift+Left"_s);
        co_return false;
    }
    co_await wait(timing().aroundClipboard);
    const QList<PasteboardItem> saved = savePasteboard();
    pasteboard().clearContents();
    pasteboard().setString(newText);
    co_await wait(timing().aroundClipboard);
    const bool posted = simulatePaste(isTerminal(target));
    queueRestore(saved, newText, false);
    Log::info(u"[TextInjector] Replaced "_s + QString::number(oldCharCount) + u" chars with "_s +
              QString::number(Graphemes::count(newText)) + u" chars"_s);
    co_return posted;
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
