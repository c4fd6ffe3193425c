/*
 * Gives libevent's base, event, bufferevent and listener handles unique_ptr owners whose deleters
 * call the matching libevent free function, and turns a chrono duration into the timeval that
 * libevent's timers and timeouts take.
 */
#pragma once

#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/listener.h>

#include <sys/time.h>

#include <chrono>
#include <memory>

namespace brightowl {

// Owners for libevent's handles, each freed with its own function.
struct EventBaseFree
{
    void operator()(event_base* base) const { event_base_free(base); }
};
struct EventFree
{
    void operator()(event* e) const { event_free(e); }
};
struct BuffereventFree
{
    void operator()(bufferevent* b) const { bufferevent_free(b); }
};
struct ListenerFree
{
    void operator()(evconnlistener* l) const { evconnlistener_free(l); }
};

using EventBasePtr = std::unique_ptr<event_base, EventBaseFree>;
using EventPtr = std::unique_ptr<event, EventFree>;
using BuffereventPtr = std::unique_ptr<bufferevent, BuffereventFree>;
using ListenerPtr = std::unique_ptr<evconnlistener, ListenerFree>;

// A struct timeval of a duration.
template <typename Duration> timeval TimevalOf(Duration duration)
{
    // Whole microseconds first, then split: 1500 ms becomes 1500000 µs, then {1 s, 500000 µs};
    // anything finer than a microsecond is truncated.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
    return timeval{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
}

} // namespace brightowl
