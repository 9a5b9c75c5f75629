#pragma once

#include "platform/FocusedText.h"

#include <QString>
#include <memory>

/// One text field that has the focus (or none), set up by the test. Offsets are UTF-16.
class FakeFocusedText : public FocusedText
{
public:
    struct Field
    {
        std::optional<QString> role = QStringLiteral("text");
        bool password = false;
        bool hasRange = true;
        bool readable = true;
        int writeError = 0; ///< non-zero: replaceSelection fails with it
        QString text;
        qsizetype selectionStart = 0;
        qsizetype selectionEnd = 0; ///< the caret when equal to selectionStart
        int reads = 0;              ///< text reads, selection reads included
        int writes = 0;
    };

    std::unique_ptr<FocusedTextElement> focusedElement(qint64 processIdentifier) override;

    /// None: nothing has the focus.
    std::shared_ptr<Field> field = std::make_shared<Field>();
    int lookups = 0;
    qint64 lastProcessIdentifier = -1;
};
