#include "server/SendAll.h"

#include "server/Clock.h"
#include "server/ProgressTimer.h"
#include "server/Socket.h"

#include <poll.h>

namespace brightowl {

namespace {

// A healthy viewer finishes the part in progress well within this after Stop Server; a viewer that
// only trickles its receive window would otherwise hold the stop for as long as it likes.
constexpr int64_t kStopGraceMs = 1000;

} // namespace

int32_t SendAll(const uint8_t* data, uint32_t length, Socket& socket, Clock& clock, bool more,
                const ConnectionWait& wait)
{
    uint32_t sent = 0;
    ProgressTimer progress(clock);
    int64_t stopSeenAt = -1;
    while (sent < length) {
        if (progress.GiveUp())
            return 0;
        IoResult result = socket.Send(data + sent, length - sent, more);
        if (result.status == IoStatus::WouldBlock) {
            if (wait.live) {
                if (WaitForSocket(socket.Fd(), POLLOUT, progress.RemainingMs(), clock, wait) == WaitResult::Stopped)
                    return 0;
                continue;
            }
            if (wait.Stopped()) {
                const int64_t now = clock.NowMs();
                if (stopSeenAt < 0)
                    stopSeenAt = now;
                else if (now - stopSeenAt >= kStopGraceMs)
                    return 0;
            }
            clock.SleepMs(100);
            continue;
        }
        if (result.status != IoStatus::Done)
            return 0;
        progress.Mark();
        sent += static_cast<uint32_t>(result.count);
    }
    return 1;
}

} // namespace brightowl
