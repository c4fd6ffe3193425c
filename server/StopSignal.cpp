#include "server/StopSignal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace brightowl {

StopSignal::StopSignal() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

StopSignal::~StopSignal()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void StopSignal::Raise()
{
    const uint64_t one = 1;
    if (fd_ >= 0) [[maybe_unused]]
        ssize_t written = ::write(fd_, &one, sizeof one);
}

void StopSignal::Clear()
{
    uint64_t count = 0;
    if (fd_ >= 0) [[maybe_unused]]
        ssize_t read = ::read(fd_, &count, sizeof count);
}

} // namespace brightowl
