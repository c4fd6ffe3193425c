/*
 * Sends a buffer in full on a non-blocking socket, sleeping while it would block. It gives up on
 * the no-progress time-out, on any socket failure, or once a stop has lasted the grace time.
 * SendText is the same call for the bytes of a text.
 */
#include "server/SendAll.h"

#include "server/Clock.h"
#include "server/ProgressTimer.h"
#include "server/ServerTimings.h"
#include "server/Socket.h"

namespace brightowl {

SendAllResult SendAll(const uint8_t* data, uint32_t length, Socket& socket, Clock& clock, bool more,
                      const ConnectionWait& wait)
{
    uint32_t sent = 0;
    ProgressTimer progress(clock);
    // -1 until a blocked send first sees the stop flag up; from then on, this time starts the
    // grace period.
    int64_t stopSeenAt = -1;
    while (sent < length) {
        if (progress.GiveUp())
            return SendAllResult::Failed;
        IoResult result = socket.Send(data + sent, length - sent, more);
        if (result.status == IoStatus::WouldBlock) {
            // The stop is only looked at while the socket would block, so a send that keeps moving
            // finishes even after a stop.
            if (wait.Stopped()) {
                const int64_t now = clock.NowMs();
                if (stopSeenAt < 0)
                    stopSeenAt = now;
                else if (now - stopSeenAt >= timings::kStopGraceMs)
                    return SendAllResult::Failed;
            }
            clock.SleepMs(timings::kWouldBlockSleepMs);
            continue;
        }
        if (result.status != IoStatus::Done)
            return SendAllResult::Failed;
        // Each accepted byte restarts the no-progress time-out, so a slow but steady viewer is
        // never dropped.
        progress.Mark();
        sent += static_cast<uint32_t>(result.count);
    }
    return SendAllResult::Sent;
}

SendAllResult SendText(std::string_view text, Socket& socket, Clock& clock, bool more, const ConnectionWait& wait)
{
    return SendAll(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()), socket, clock,
                   more, wait);
}

} // namespace brightowl
