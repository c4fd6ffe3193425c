#include "server/RegularFile.h"

#include <fcntl.h>

namespace brightowl {

FileDescriptor OpenRegularFile(const std::string& path, struct stat* status)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait until something opens it for
    // writing, and hold its thread (and Stop Server) for ever.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat own
    {
    };
    struct stat& result = status != nullptr ? *status : own;
    if (file.IsOpen() && (::fstat(file.Get(), &result) != 0 || !S_ISREG(result.st_mode)))
        file.Close();
    return file;
}

} // namespace brightowl
