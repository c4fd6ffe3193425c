#pragma once

namespace brightowl {

// A descriptor that turns readable once the server is told to stop, so that a thread waiting in
// poll() for its socket wakes at once instead of at its next look at the stop flag. Owns an eventfd;
// raised and cleared on the user-interface thread, polled by every server thread. It stays readable
// from Raise to Clear, however many threads look.
class StopSignal
{
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void Raise();
    void Clear();
    // -1 when no eventfd could be made: waits then end only by their time-outs.
    int Fd() const { return fd_; }

private:
    int fd_;
};

} // namespace brightowl
