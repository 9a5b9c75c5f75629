#include "platform/fake/FakeFocusedText.h"

#include "foundation/Graphemes.h"

namespace {

class FakeElement : public FocusedTextElement
{
public:
    explicit FakeElement(std::shared_ptr<FakeFocusedText::Field> field) : m_field(std::move(field)) {}

    std::optional<QString> role() override { return m_field->role; }
    bool isPasswordField() override { return m_field->password; }
    bool hasSelectionRange() override { return m_field->hasRange; }

    std::optional<QString> selectedText() override
    {
        ++m_field->reads;
        if (!m_field->readable)
            return std::nullopt;
        return m_field->text.mid(m_field->selectionStart, m_field->selectionEnd - m_field->selectionStart);
    }

    std::optional<QString> value() override
    {
        ++m_field->reads;
        if (!m_field->readable)
            return std::nullopt;
        return m_field->text;
    }

    std::optional<QString> textBeforeCaret(int characters) override
    {
        ++m_field->reads;
        if (!m_field->readable)
            return std::nullopt;
        return Graphemes::right(m_field->text.left(m_field->selectionStart), characters);
    }

    std::optional<QString> textAfterCaret(int characters) override
    {
        ++m_field->reads;
        if (!m_field->readable)
            return std::nullopt;
        return Graphemes::left(m_field->text.mid(m_field->selectionEnd), characters);
    }

    int replaceSelection(const QString &text) override
    {
        ++m_field->writes;
        if (m_field->writeError != 0)
            return m_field->writeError;
        m_field->text.replace(m_field->selectionStart, m_field->selectionEnd - m_field->selectionStart, text);
        m_field->selectionStart += text.size();
        m_field->selectionEnd = m_field->selectionStart;
        return 0;
    }

    int deleteBeforeCaret(int characters) override
    {
        ++m_field->writes;
        if (m_field->writeError != 0)
            return m_field->writeError;
        const QString before = m_field->text.left(m_field->selectionStart);
        const qsizetype from =
            Graphemes::offsetOf(before, std::max<qsizetype>(0, Graphemes::count(before) - characters));
        m_field->text.remove(from, m_field->selectionStart - from);
        m_field->selectionStart = m_field->selectionEnd = from;
        return 0;
    }

private:
    std::shared_ptr<FakeFocusedText::Field> m_field;
};

} // namespace

std::unique_ptr<FocusedTextElement> FakeFocusedText::focusedElement(qint64 processIdentifier)
{
    ++lookups;
    lastProcessIdentifier = processIdentifier;
    if (!field)
        return nullptr;
    return std::make_unique<FakeElement>(field);
}
