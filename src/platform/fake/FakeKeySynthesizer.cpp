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

QCoro::Task<Typing> FakeKeySynthesizer::type(QString text, quint64 window)
{
    if (fail)
        co_return Typing::noKeys;
    for (const QChar character : text)
        if (character.category() == QChar::Other_Control)
            co_return Typing::controlCharacter;
    for (const QChar character : text)
        if (keyless.contains(character))
            co_return Typing::noKey;
    typed.append(text);
    typedWindows.append(window);
    if (onType)
        onType(text);
    co_return Typing::typed;
}

QCoro::Task<WindowAnswer> FakeKeySynthesizer::ask(quint64 window, std::chrono::milliseconds)
{
    asked.append(window);
    co_return answer;
}
