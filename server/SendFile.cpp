/*
 * Sends one regular file to a connection. It opens the file, sends the 200 line if asked, then
 * reads pieces and sends each one in full until read returns 0.
 */
#include "server/SendFile.h"

#include "server/FileDescriptor.h"
#include "server/RegularFile.h"
#include "server/SendAll.h"
#include "server/ServerTimings.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace brightowl {

namespace {

constexpr char kOkLine[] = "HTTP/1.0 200 OK\r\n\r\n";

} // namespace

SendFileResult SendFile(const std::string& path, Socket& socket, Clock& clock, bool sendHeader,
                        const ConnectionWait& wait)
{
    // Opened before any byte is sent, so on CannotOpen the caller can still answer with something
    // else.
    const FileDescriptor file = OpenRegularFile(path);
    if (!file.IsOpen())
        return SendFileResult::CannotOpen;
    if (sendHeader && SendText(kOkLine, socket, clock, false, wait) == SendAllResult::Failed)
        return SendFileResult::SendFailed;
    std::vector<uint8_t> piece(timings::kFilePieceBytes);
    for (;;) {
        const ssize_t read = ::read(file.Get(), piece.data(), piece.size());
        // An interrupted read is tried again and is not a failure.
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return SendFileResult::SendFailed;
        if (read == 0)
            return SendFileResult::Sent;
        // A piece is sent in full before the next read, so one buffer is enough.
        if (SendAll(piece.data(), static_cast<uint32_t>(read), socket, clock, false, wait) == SendAllResult::Failed)
            return SendFileResult::SendFailed;
    }
}

} // namespace brightowl
