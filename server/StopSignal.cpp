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
    if (fd_ >= 0 && ::write(fd_, &one, sizeof one) != sizeof one) {
        // The counter cannot overflow from one write per stop; nothing to do if it did.
    }
}

void StopSignal::Clear()
{
    uint64_t count = 0;
    if (fd_ >= 0 && ::read(fd_, &count, sizeof count) != sizeof count) {
        // Not raised: nothing to clear.
    }
}

} // namespace brightowl
