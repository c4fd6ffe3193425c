#include "server/SendFile.h"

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

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// The path opened for reading if it is a regular file. O_NONBLOCK: opening a FIFO for reading
// would otherwise wait until something opens it for writing, and hold its thread (and Stop Server)
// for ever. A folder, a FIFO or a device is answered like a missing file.
int OpenRegularFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

SendFileResult SendFile(const std::string& path, Socket& socket, Clock& clock, bool sendHeader,
                        const ConnectionWait& wait)
{
    FileDescriptor file(OpenRegularFile(path));
    if (file.Get() < 0)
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
