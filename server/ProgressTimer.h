#pragma once

#include "server/Clock.h"
#include "server/ServerTimings.h"

#include <cstdint>

namespace brightowl {

// The no-progress time-out shared by sending and request reading: it fires once more than
// timings::kTimeOutWholeSeconds whole seconds (that is, timings::kTimeOutMs) have passed since the
// last progress.
class ProgressTimer
{
public:
    explicit ProgressTimer(Clock& clock) : clock_(clock), mark_(clock.NowMs()) {}

    void Mark() { mark_ = clock_.NowMs(); }

    bool GiveUp() const
    {
        int64_t seconds = (clock_.NowMs() - mark_) / 1000;
        return seconds > timings::kTimeOutWholeSeconds || seconds < -timings::kTimeOutWholeSeconds;
    }

    // Milliseconds left until GiveUp turns true, 0 when it already has.
    int32_t RemainingMs() const
    {
        constexpr int64_t timeOut = timings::kTimeOutMs;
        int64_t left = timeOut - (clock_.NowMs() - mark_);
        return static_cast<int32_t>(left < 0 ? 0 : (left > timeOut ? timeOut : left));
    }

private:
    Clock& clock_;
    int64_t mark_;
};

} // namespace brightowl
