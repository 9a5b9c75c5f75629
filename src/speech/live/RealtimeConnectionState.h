#pragma once

/// The state of a live transcription session.
enum class RealtimeConnectionState {
    disconnected, ///< no session: initially, after disconnect(), and once reconnecting gave up
    connecting,   ///< the first socket after connect(); the service has not confirmed the session
    connected,    ///< the service confirmed the session; audio is sent as it arrives
    reconnecting, ///< the connection was lost; an attempt waits for its delay or for confirmation
};
