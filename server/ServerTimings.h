#pragma once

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

} // namespace timings

} // namespace brightowl
