#pragma once

#include <csignal>
#include <functional>
#include <iterator>
#include <memory>

class QSocketNotifier;

namespace brightowl {

// Turns SIGTERM, SIGINT and SIGHUP (kill, Ctrl+C, the session ending) into a call on the
// user-interface thread. The handler only writes the signal's number into a socket pair; a socket
// notifier on the other end makes the call from the event loop, where everything may be done.
// Owns the pair and the handlers it installed (the previous ones come back when it goes); one at a
// time per process. User-interface thread.
class SignalCatcher
{
public:
    explicit SignalCatcher(std::function<void(int signalNumber)> onSignal);
    ~SignalCatcher();
    SignalCatcher(const SignalCatcher&) = delete;
    SignalCatcher& operator=(const SignalCatcher&) = delete;

    // The handlers are installed; false when the socket pair could not be made.
    bool IsActive() const { return notifier_ != nullptr; }

private:
    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

    void OnReadable();

    std::function<void(int)> onSignal_;
    int readFd_ = -1;
    int writeFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    struct sigaction previous_[std::size(kSignals)] = {};
};

} // namespace brightowl
