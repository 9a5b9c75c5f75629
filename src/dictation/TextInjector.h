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
/// clipboard and a synthetic paste, after which the user's clipboard comes back.
///
/// Static operations on the main thread, on the installed Backends. Their waits (the
/// InjectionTiming: 200 ms after re-activating the target, 50 ms around the clipboard,
/// 100 ms after a copy) are coroutine awaits, so the event loop keeps running while they
/// last: the target application can fetch the clipboard from us during a paste.
class TextInjector
{
public:
    /// The application in front at the last saveTargetApp(); none before the first.
    static const std::optional<RunningApplication> &targetApp();
    static void saveTargetApp();

    /// The focused element of the target application (of any application without one); null
    /// when nothing has the focus. Finding it searches the application's accessibility tree,
    /// so a key-down looks it up once and hands it to the three reads below.
    static std::shared_ptr<FocusedTextElement> targetElement();

    /// The selection in `element` (accessibility, else a synthetic copy); none when nothing
    /// is selected or it cannot be read. The copy borrows the clipboard and sends Ctrl+C:
    /// `mayCopy`, when given, is awaited first and calls it off by answering false.
    static QCoro::Task<std::optional<QString>> readSelectedText(std::shared_ptr<FocusedTextElement> element,
                                                                std::function<QCoro::Task<bool>()> mayCopy = {});
    /// At most the last 500 characters of `element`'s text; none for terminals and when it
    /// cannot be read.
    static std::optional<QString> readSurroundingText(FocusedTextElement *element);

    /// Whether `element` is a password field.
    static bool targetHasPasswordField(FocusedTextElement *element);

    /// Whether the text was handed over (accessibility insertion accepted, or paste sent).
    /// A `secret` text, or any text for a password field, goes on the clipboard marked with
    /// passwordHintType, so that clipboard managers do not keep it.
    static QCoro::Task<bool> inject(QString text, bool secret = false);
    /// A dictated text as it went in.
    struct Insertion
    {
        QString text;                  ///< the space put before it included
        std::optional<QString> before; ///< the end of the text before the caret it met; none when unknown
    };
    /// Inserts like inject(), with one space before `text` where the text before the caret calls
    /// for it (InsertionSpacing). That text is read through the accessibility interface, never in
    /// a terminal; where it cannot be read, `assumedBefore` (asked once the target is back in
    /// front) stands in for it, except in a password field. None when nothing was handed over.
    static QCoro::Task<std::optional<Insertion>>
    insertDictation(QString text, std::function<std::optional<QString>()> assumedBefore = {});
    /// Selects `oldCharCount` characters left of the caret and pastes `newText` over them;
    /// whether the paste was sent.
    static QCoro::Task<bool> replaceLastInjection(int oldCharCount, QString newText);
    /// Sends `charCount` Backspaces; false when the keys cannot be sent.
    static QCoro::Task<bool> deleteLastInjection(int charCount);

    /// Application ids that get the clipboard path; their text field is never read.
    static const QSet<QString> terminalBundleIDs;
    /// Application ids that get the clipboard path.
    static const QSet<QString> clipboardPreferredBundleIDs;
    /// Accessibility roles that take the accessibility insertion.
    static const QSet<QString> textEditableRoles;

    /// The clipboard type, with the value "secret", that marks a password for clipboard managers.
    static inline const QString passwordHintType = QStringLiteral("x-kde-passwordManagerHint");
};
