#pragma once

#include "server/ConnectionWait.h"

#include <cstdint>

namespace brightowl {

class Clock;
class Socket;

// Sends length bytes on the non-blocking connection. 1 when all were sent (at once for length 0),
// 0 on the no-progress time-out, a closed connection, a socket error or a stop. While the socket
// would block it sleeps 100 ms, or in live mode waits for it to turn writable. Once the stop flag
// is up, a classic send still waiting a second later gives up, and a live one gives up at once.
// more: further bytes follow at once (see Socket::Send).
int32_t SendAll(const uint8_t* data, uint32_t length, Socket& socket, Clock& clock, bool more = false,
                const ConnectionWait& wait = {});

} // namespace brightowl
