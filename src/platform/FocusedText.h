#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>

/// The element that has the keyboard focus, seen through the accessibility interface.
/// Texts and offsets are plain QStrings here; the backend converts to the toolkit's units.
/// A password field's text is never read nor written. Main thread.
class FocusedTextElement
{
public:
    virtual ~FocusedTextElement() = default;

    /// The accessibility role name ("text", "entry", "combo box", "password text", ...);
    /// none when it cannot be read.
    virtual std::optional<QString> role() = 0;
    virtual bool isPasswordField() = 0;
    /// Whether the element offers a caret and selection to work with.
    virtual bool hasSelectionRange() = 0;
    /// The selected text ("" when nothing is selected); none when it cannot be read.
    virtual std::optional<QString> selectedText() = 0;
    /// The element's whole text; none when it cannot be read.
    virtual std::optional<QString> value() = 0;
    /// At most the last `characters` user-perceived characters before the caret (before the
    /// selection, when there is one); "" at the start of the text; none when it cannot be read.
    virtual std::optional<QString> textBeforeCaret(int characters) = 0;
    /// At most the first `characters` user-perceived characters after the caret (after the
    /// selection, when there is one); "" at the end of the text; none when it cannot be read.
    virtual std::optional<QString> textAfterCaret(int characters) = 0;
    /// Replaces the selection, or inserts at the caret, and leaves the caret right after the
    /// new text. 0 on success, otherwise a non-zero error code.
    virtual int replaceSelection(const QString &text) = 0;
    /// Deletes the `characters` user-perceived characters left of the caret (toolkits'
    /// Backspace removes one code point of an emoji sequence or an accented letter).
    /// 0 on success, otherwise a non-zero error code.
    virtual int deleteBeforeCaret(int characters) = 0;
};

class FocusedText
{
public:
    virtual ~FocusedText() = default;

    /// The focused element in the active window of the application with this process id
    /// (any application for 0); null when there is none or it cannot be found.
    virtual std::unique_ptr<FocusedTextElement> focusedElement(qint64 processIdentifier) = 0;
};
