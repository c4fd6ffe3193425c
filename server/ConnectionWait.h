#pragma once

#include "server/ServerState.h"

#include <atomic>
#include <cstdint>

namespace brightowl {

// What else, beside its own time-out, ends a connection's wait while its socket cannot go on: the
// server's stop flag (see SendAll and ReadRequest for how soon), so that no viewer can hold Stop
// Server. A plain value, copied into every call that waits.
struct ConnectionWait
{
    // The server's stop flag (raised when it reads 1); none: only the time-outs end a wait.
    const std::atomic<int32_t>* stopFlag = nullptr;

    bool Stopped() const { return stopFlag != nullptr && stopFlag->load(std::memory_order_acquire) == kFlagUp; }
};

} // namespace brightowl
