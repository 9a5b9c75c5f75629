#pragma once

#include "platform/RunningApplication.h"

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class FocusedTextElement;

/// Puts dictated text into the application that was in front at key-down, and reads the
/// selection and the focused field's text there. Insertion goes through the accessibility
/// interface where the focused element is a known text control, otherwise through the
/// clipboard and a synthetic paste; the user's clipboard comes back once the target fetched the
/// text, however late (SelectionLoans). A paste the target did not take in time stays followed
/// while the window does not answer (it is busy or stopped): each paste it takes when it comes to
/// its keys gets its own text, in order, and the next insertion there is a paste too, behind it.
/// Such a window gets no other key (no copy asks it for its selection). A password never touches
/// the clipboard nor the primary selection: it is typed as key presses, or not inserted at all.
///
/// A terminal (isTerminal) is never sent a key it would take as input: no copy, its selection is
/// read through the accessibility interface and the primary selection, its screen is never read,
/// and the paste is Shift+Insert with the text on both the clipboard and the primary selection.
///
/// Static operations on the main thread, on the installed Backends. Their waits (the
/// InjectionTiming: 200 ms after re-activating the target, 50 ms around the clipboard,
/// 100 ms after a copy, up to seconds for another program to hand over a selection or for the
/// target to fetch a paste) are coroutine awaits, so the event loop keeps running while they
/// last: the target can fetch the clipboard from us.
class TextInjector
{
public:
    /// What became of a text handed to the target.
    enum class Delivery {
        inserted,        ///< the accessibility insertion took it, the target fetched the paste, or
                         ///< the keys typing it went out
        failed,          ///< it could not be handed over: the keys could not be sent
        pending,         ///< the paste was sent, but the window is not answering: the text goes in
                         ///< when it takes the paste (SelectionLoans), and is on the clipboard until
                         ///< something else is
        leftOnClipboard, ///< the paste was sent, and the window answered without taking it: the text
                         ///< stays on the clipboard to be pasted by hand
        notTyped,        ///< a password holds a control character (a line break, a tab), which a key
                         ///< would act on: nothing went in, and it was not put on the clipboard
        notTypedNoKey,   ///< a password holds a character no key can make here (no group of the
                         ///< layout has it, and no key is spare to lend): nothing went in
        partlyTyped,     ///< a password needed keys lent in turns, and the window stopped taking
                         ///< keys in between: only its beginning went in
    };

    /// The application in front at the last saveTargetApp(); none before the first.
    static const std::optional<RunningApplication> &targetApp();
    static void saveTargetApp();

    /// The focused element of the target application (of any application without one); null
    /// when nothing has the focus. Finding it searches the application's accessibility tree,
    /// so a key-down looks it up once and hands it to the three reads below.
    static std::shared_ptr<FocusedTextElement> targetElement();

    /// The one rule for a terminal: the target's id is a known terminal's, its focused element
    /// says it is one, or, where no text control of its own has the focus, its process holds a
    /// pseudo-terminal master (what every terminal emulator does).
    static bool isTerminal(const std::optional<RunningApplication> &target, FocusedTextElement *element);

    /// The selection in `element`; none when nothing is selected or it cannot be read. Where the
    /// accessibility interface cannot tell, a synthetic copy asks (never in a terminal): it
    /// borrows the clipboard and sends Ctrl+C; `mayCopy`, when given, is awaited first and calls
    /// it off by answering false. A window that is not answering (a paste it has not taken yet, or
    /// no answer when asked) gets no copy.
    static QCoro::Task<std::optional<QString>> readSelectedText(std::shared_ptr<FocusedTextElement> element,
                                                                std::function<QCoro::Task<bool>()> mayCopy = {});
    /// At most the last 500 characters of `element`'s text; none for terminals and when it
    /// cannot be read.
    static std::optional<QString> readSurroundingText(FocusedTextElement *element);

    /// Whether `element` is a password field.
    static bool targetHasPasswordField(FocusedTextElement *element);

    /// Hands the text over. A `secret` text, or any text for a password field, is typed with
    /// synthetic key presses, never pasted. Where a paste into the target's window has not been
    /// taken yet, the text is pasted behind it (never inserted through the accessibility interface,
    /// which would put it first).
    static QCoro::Task<Delivery> inject(QString text, bool secret = false);
    /// A dictated text as it went in.
    struct Insertion
    {
        QString text;                  ///< the spaces put around it included
        std::optional<QString> before; ///< the end of the text before the caret it met; none when unknown
        std::optional<QString> after;  ///< the start of the text after the caret; none when unknown
        Delivery delivery = Delivery::inserted;
    };
    /// Inserts like inject(), with one space before `text` and one after it where the texts around
    /// the caret call for them (InsertionSpacing). Those texts are read through the accessibility
    /// interface, never in a terminal; where the text before the caret cannot be read,
    /// `assumedBefore` (asked once the target is back in front) stands in for it, except in a
    /// password field; where the text after it cannot be read, no space goes after.
    static QCoro::Task<Insertion> insertDictation(QString text,
                                                  std::function<std::optional<QString>()> assumedBefore = {});
    /// Selects `oldCharCount` characters left of the caret (erases them in a terminal) and pastes
    /// `newText` over them (types it, in a password field).
    static QCoro::Task<Delivery> replaceLastInjection(int oldCharCount, QString newText);
    /// Sends `charCount` Backspaces; false when the keys cannot be sent.
    static QCoro::Task<bool> deleteLastInjection(int charCount);
    /// The paste the last inject(), insertDictation() or replaceLastInjection() made, to follow it
    /// in SelectionLoans; 0 when it made none.
    static quint64 lastPaste();

    /// Application ids of terminals.
    static const QSet<QString> terminalBundleIDs;
    /// Application ids that get the clipboard path.
    static const QSet<QString> clipboardPreferredBundleIDs;
    /// Accessibility roles that take the accessibility insertion.
    static const QSet<QString> textEditableRoles;
};
