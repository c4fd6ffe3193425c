#pragma once

#include "server/ConnectionWait.h"

#include <cstdint>
#include <string>

namespace brightowl {

class Clock;
class Socket;

// Sends a file's raw bytes after "HTTP/1.0 200 OK\r\n\r\n" when sendHeader is set: in reads of 512
// bytes, or of 64 KiB in live mode. 0 when the whole file was sent; -1 when a send or a read
// failed; -2 when the path is no regular file that can be opened (nothing has been sent then).
int32_t SendFile(const std::string& path, Socket& socket, Clock& clock, bool sendHeader,
                 const ConnectionWait& wait = {});

} // namespace brightowl
