#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace brightowl {

// The server's timings, sizes and backlogs in one place. "Defined" marks what the server promises
// its viewers and its window (keep it as it is); "own choice" marks what this implementation picked
// and may change, with why.
namespace timings {

// Defined: the listener sleeps this long whenever no connection is waiting; reaping ended client
// threads happens at least this often.
inline constexpr int32_t kAcceptSleepMs = 300;
// Defined: Stop Server, and the listener draining its client threads, look again this often.
inline constexpr int32_t kStopPollMs = 200;
// Defined: a send or a request read that would block sleeps this long before it tries again.
inline constexpr int32_t kWouldBlockSleepMs = 100;
// Defined: the listening socket's backlog.
inline constexpr int kBacklog = 5;
// Defined: files are read and sent in pieces of this many bytes.
inline constexpr size_t kFilePieceBytes = 512;

// Defined: the no-progress time-out of sending and of request reading fires once more than this
// many whole seconds have passed since the last progress, that is once kTimeOutMs have passed.
inline constexpr int64_t kTimeOutWholeSeconds = 5;
inline constexpr int64_t kTimeOutMs = (kTimeOutWholeSeconds + 1) * 1000;

// Own choice: a healthy viewer finishes the part in progress well within this after Stop Server; a
// viewer that only trickles its receive window would otherwise hold the stop for as long as it likes.
inline constexpr int64_t kStopGraceMs = 1000;
// Own choice: without a stop descriptor, a wait on a socket looks at the stop flag this often.
inline constexpr int32_t kStopFlagPollMs = 100;

// Live mode's own choices.
// While a live stream waits for a picture nothing is sent, so a viewer that has gone would only be
// noticed at the next picture; a look at the socket this often finds it sooner.
inline constexpr std::chrono::milliseconds kLiveDepartureCheck{1000};
// The listener's poll() ends at least this often, so reaping keeps the classic pace.
inline constexpr int32_t kLiveListenPollMs = kAcceptSleepMs;
// Enough that a burst of viewers connecting at once is never dropped into SYN retries (a second or
// more each); the kernel caps it at net.core.somaxconn.
inline constexpr int kLiveBacklog = 4096;
// Fewer reads and sends for a large file; the bytes on the wire stay the same.
inline constexpr size_t kLiveFilePieceBytes = 64 * 1024;

} // namespace timings

} // namespace brightowl
