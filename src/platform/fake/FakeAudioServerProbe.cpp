#include "platform/fake/FakeAudioServerProbe.h"

using namespace Qt::StringLiterals;

AudioServerState FakeAudioServerProbe::state() const
{
    if (current)
        return *current;
    AudioServerState state;
    if (available) {
        state.server = AudioServerState::Server::ready;
        state.defaultSource = u"fake_microphone"_s;
    } else {
        state.server = AudioServerState::Server::unreachable;
        state.lastError = u"Connection refused"_s;
    }
    return state;
}
