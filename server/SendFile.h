#pragma once

#include "server/ConnectionWait.h"

#include <cstdint>
#include <string>

namespace brightowl {

class Clock;
class Socket;

// SendFile's result, with the numbers callers of the server know it by.
enum class SendFileResult : int32_t
{
    Sent = 0,        // the whole file was sent
    SendFailed = -1, // a send or a read failed
    CannotOpen = -2  // the path is no regular file that can be opened; nothing has been sent
};

// Sends a file's raw bytes after "HTTP/1.0 200 OK\r\n\r\n" when sendHeader is set, in reads of 512
// bytes.
SendFileResult SendFile(const std::string& path, Socket& socket, Clock& clock, bool sendHeader,
                        const ConnectionWait& wait = {});

} // namespace brightowl
