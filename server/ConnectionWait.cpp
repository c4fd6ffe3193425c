/*
 * Waits up to a time-out for a socket event or a stop, and reports which came first. The stop is
 * checked before and after the poll, and an event on the stop descriptor counts as a stop even
 * when the socket is ready too.
 */
#include "server/ConnectionWait.h"

#include "server/Clock.h"
#include "server/ServerTimings.h"

#include <poll.h>

#include <algorithm>

namespace brightowl {

WaitResult WaitForSocket(int fd, short events, int32_t milliseconds, Clock& clock, const ConnectionWait& wait)
{
    if (wait.Stopped())
        return WaitResult::Stopped;
    pollfd entries[2] = {{fd, events, 0}, {wait.stopFd, POLLIN, 0}};
    const size_t count = wait.stopFd >= 0 ? 2 : 1;
    // Without a stop descriptor, the poll is cut to kStopFlagPollMs so that the stop flag is
    // looked at again soon.
    const int32_t timeout = wait.stopFd >= 0 ? milliseconds : std::min<int32_t>(milliseconds, timings::kStopFlagPollMs);
    if (clock.Poll(entries, count, timeout) <= 0)
        return wait.Stopped() ? WaitResult::Stopped : WaitResult::TimedOut;
    if (wait.Stopped() || (count == 2 && entries[1].revents != 0))
        return WaitResult::Stopped;
    return WaitResult::Ready;
}

} // namespace brightowl
