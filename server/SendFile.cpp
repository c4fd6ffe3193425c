#include "server/SendFile.h"

#include "server/FileDescriptor.h"
#include "server/SendAll.h"
#include "server/ServerTimings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace brightowl {

namespace {

constexpr char kOkLine[] = "HTTP/1.0 200 OK\r\n\r\n";

// The path opened for reading if it is a regular file. O_NONBLOCK: opening a FIFO for reading
// would otherwise wait until something opens it for writing, and hold its thread (and Stop Server)
// for ever. A folder, a FIFO or a device is answered like a missing file.
FileDescriptor OpenRegularFile(const std::string& path)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status
    {
    };
    if (file.IsOpen() && (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)))
        file.Close();
    return file;
}

} // namespace

SendFileResult SendFile(const std::string& path, Socket& socket, Clock& clock, bool sendHeader,
                        const ConnectionWait& wait)
{
    const FileDescriptor file = OpenRegularFile(path);
    if (!file.IsOpen())
        return SendFileResult::CannotOpen;
    if (sendHeader && SendText(kOkLine, socket, clock, false, wait) == SendAllResult::Failed)
        return SendFileResult::SendFailed;
    std::vector<uint8_t> piece(wait.live ? timings::kLiveFilePieceBytes : timings::kFilePieceBytes);
    for (;;) {
        const ssize_t read = ::read(file.Get(), piece.data(), piece.size());
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return SendFileResult::SendFailed;
        if (read == 0)
            return SendFileResult::Sent;
        if (SendAll(piece.data(), static_cast<uint32_t>(read), socket, clock, false, wait) == SendAllResult::Failed)
            return SendFileResult::SendFailed;
    }
}

} // namespace brightowl
