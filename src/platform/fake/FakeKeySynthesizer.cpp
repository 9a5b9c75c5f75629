#include "platform/fake/FakeKeySynthesizer.h"

bool FakeKeySynthesizer::send(SyntheticKey key, int times)
{
    if (fail)
        return false;
    if (times <= 0)
        return true;
    sent.append({key, times});
    if (onSend)
        onSend(key, times);
    return true;
}

Typing FakeKeySynthesizer::type(const QString &text, quint64 window)
{
    if (fail)
        return Typing::noKeys;
    for (const QChar character : text)
        if (character.category() == QChar::Other_Control || keyless.contains(character))
            return Typing::untypable;
    typed.append(text);
    typedWindows.append(window);
    if (onType)
        onType(text);
    return Typing::typed;
}
