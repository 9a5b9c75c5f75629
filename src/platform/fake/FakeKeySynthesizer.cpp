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
