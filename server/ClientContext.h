#pragma once

#include "server/ConnectionWait.h"
#include "server/ServerState.h"
#include "server/Socket.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace brightowl {

// What the ListenThread hands to the ClientThread that serves one connection; from the hand-over
// on it belongs to that thread, the connection with it.
struct ClientContext
{
    ClientContext(int32_t logFlag, ServerState& state, Socket connection, std::string path, StreamTuning streamTuning)
        : logConnections(logFlag), slot(state.slot), stopFlag(state.stopFlag), serverState(state),
          socket(std::move(connection)), camUrl(std::move(path)), tuning(streamTuning)
    {
    }

    int32_t logConnections;
    // The server's slot and stop flag, always those of serverState.
    FrameSlot& slot;
    const std::atomic<int32_t>& stopFlag;
    ServerState& serverState;
    Socket socket;
    std::string camUrl;
    StreamTuning tuning;

    // What ends this connection's sends and reads early.
    ConnectionWait Wait() const { return {&stopFlag}; }
};

} // namespace brightowl
