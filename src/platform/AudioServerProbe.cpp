#include "platform/AudioServerProbe.h"

using namespace Qt::StringLiterals;

QString AudioServerState::summary() const
{
    const QString because = lastError.isEmpty() ? QString() : u" ("_s + lastError + u")"_s;
    switch (server) {
    case Server::connecting:
        return u"the sound server has not answered yet"_s + because;
    case Server::unreachable:
        return u"no sound server is reachable"_s + because;
    case Server::ready:
        break;
    }
    if (defaultSource.isEmpty())
        return u"the sound server has no default source"_s;
    if (defaultSourceIsMonitor)
        return u"the default source "_s + defaultSource + u" is a monitor of an output, not a microphone"_s;
    return u"the default source is "_s + defaultSource;
}
