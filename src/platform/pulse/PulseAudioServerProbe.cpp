#include "platform/pulse/PulseAudioServerProbe.h"

#include "platform/pulse/PulseContext.h"

PulseAudioServerProbe::PulseAudioServerProbe(std::shared_ptr<PulseContext> pulse) : m_pulse(std::move(pulse)) {}

AudioServerState PulseAudioServerProbe::state() const
{
    const PulseContext::Snapshot snapshot = m_pulse->snapshot();
    AudioServerState state;
    switch (snapshot.state) {
    case PulseContext::State::connecting:
        state.server = AudioServerState::Server::connecting;
        break;
    case PulseContext::State::unreachable:
        state.server = AudioServerState::Server::unreachable;
        break;
    case PulseContext::State::ready:
        state.server = AudioServerState::Server::ready;
        break;
    }
    state.lastError = snapshot.lastError;
    // A default source the server names but does not have counts as none.
    if (snapshot.defaultSource) {
        state.defaultSource = QString::fromUtf8(snapshot.defaultSource->name);
        state.defaultSourceIsMonitor = snapshot.defaultSource->isMonitor;
    }
    return state;
}

void PulseAudioServerProbe::recheck()
{
    m_pulse->refresh();
}
