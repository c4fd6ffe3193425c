#include "app/SignalCatcher.h"

#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace brightowl {
namespace {

// The write end for the handler; -1 while no catcher exists.
std::atomic<int> handlerFd{-1};

extern "C" void WriteSignalByte(int signalNumber)
{
    // Only async-signal-safe calls here; errno belongs to whatever the signal interrupted.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    const int fd = handlerFd.load();
    // A full socket already holds bytes that the event loop will read: a lost one changes nothing.
    [[maybe_unused]] const ssize_t written = fd >= 0 ? ::write(fd, &byte, 1) : 0;
    errno = savedErrno;
}

} // namespace

SignalCatcher::SignalCatcher(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal))
{
    int fds[2] = {-1, -1};
    // Non-blocking on both ends: a burst of signals must never block the handler, and the reader
    // drains what is there.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
        return;
    readFd_ = fds[0];
    writeFd_ = fds[1];
    handlerFd.store(writeFd_);
    notifier_ = std::make_unique<QSocketNotifier>(readFd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { OnReadable(); });

    struct sigaction action = {};
    action.sa_handler = &WriteSignalByte;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &previous_[i]);
}

SignalCatcher::~SignalCatcher()
{
    if (!IsActive())
        return;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &previous_[i], nullptr);
    handlerFd.store(-1);
    notifier_.reset();
    ::close(readFd_);
    ::close(writeFd_);
}

void SignalCatcher::OnReadable()
{
    unsigned char bytes[16];
    const ssize_t count = ::read(readFd_, bytes, sizeof bytes);
    for (ssize_t i = 0; i < count; ++i)
        onSignal_(bytes[i]);
}

} // namespace brightowl
