#include "server/ConnectionLog.h"

#include "server/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace brightowl {

namespace {

std::tm LocalNow()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

} // namespace

std::string FormatLogLine(const std::tm& local, const std::string& message)
{
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d/%02d/%02d %02d:%02d:%02d", local.tm_mon + 1, local.tm_mday,
                  local.tm_year % 100, local.tm_hour, local.tm_min, local.tm_sec);
    return std::string(stamp) + " " + message + "\n";
}

LogWriteResult WriteLogLine(const std::string& message)
{
    // As fopen's "a" does, with O_NONBLOCK added: a FIFO in the log's place would otherwise hold
    // the connection's thread (and Stop Server) until something reads it. Only a regular file is
    // written; anything else counts as a failed write.
    FileDescriptor file(::open(kLogFileName, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!file.IsOpen())
        return LogWriteResult::Failed;
    struct stat status
    {
    };
    bool written = ::fstat(file.Get(), &status) == 0 && S_ISREG(status.st_mode);
    if (written) {
        // One write of the whole line, as the one item fwrite wrote.
        const std::string line = FormatLogLine(LocalNow(), message);
        written = ::write(file.Get(), line.data(), line.size()) == static_cast<ssize_t>(line.size());
    }
    // The line must reach the file now, not at a later close that could fail unseen.
    if (!file.Close())
        written = false;
    return written ? LogWriteResult::Written : LogWriteResult::Failed;
}

} // namespace brightowl
