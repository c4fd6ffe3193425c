#pragma once

#include "server/ConnectionWait.h"

#include <cstdint>
#include <string_view>

namespace brightowl {

class Clock;
class Socket;

// SendAll's result, with the numbers callers of the server know it by.
enum class SendAllResult : int32_t
{
    Failed = 0,
    Sent = 1
};

// Sends length bytes on the non-blocking connection. Sent when all were sent (at once for length 0),
// Failed on the no-progress time-out, a closed connection, a socket error or a stop. While the socket
// would block it sleeps 100 ms; once the stop flag is up, a send still waiting a second later gives up.
// more: further bytes follow at once (see Socket::Send).
SendAllResult SendAll(const uint8_t* data, uint32_t length, Socket& socket, Clock& clock, bool more = false,
                      const ConnectionWait& wait = {});

// SendAll of a text's bytes, without its terminating zero.
SendAllResult SendText(std::string_view text, Socket& socket, Clock& clock, bool more = false,
                       const ConnectionWait& wait = {});

} // namespace brightowl
