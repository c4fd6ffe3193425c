#pragma once

#include "server/ServerState.h"

#include <atomic>
#include <cstdint>

namespace brightowl {

class Clock;

// How a connection's thread waits while its socket cannot go on, and what else ends the wait.
// Classic: it sleeps 100 ms and tries again. Live: it waits in poll() for the socket, or for the
// server's stop signal, so that it goes on at once and Stop Server never waits for it. Either way
// the stop flag ends a wait (see SendAll and ReadRequest for how soon), so that no viewer can hold
// Stop Server. A plain value, copied into every call that waits.
struct ConnectionWait
{
    // The server's stop flag (raised when it reads 1); none: only the time-outs end a wait.
    const std::atomic<int32_t>* stopFlag = nullptr;
    // A descriptor that turns readable when the server stops (live only); -1 when there is none.
    int stopFd = -1;
    bool live = false;

    bool Stopped() const { return stopFlag != nullptr && stopFlag->load(std::memory_order_acquire) == kFlagUp; }
};

enum class WaitResult
{
    Ready, // the socket can go on
    TimedOut,
    Stopped // the server is stopping
};

// Live: waits at most milliseconds (of the clock's time) for events (POLLIN or POLLOUT) on fd, or
// for the stop signal. Without a stop descriptor the flag is looked at every 100 ms instead.
WaitResult WaitForSocket(int fd, short events, int32_t milliseconds, Clock& clock, const ConnectionWait& wait);

} // namespace brightowl
