#pragma once

#include "live/EventHandles.h"
#include "server/FileDescriptor.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace brightowl {

// Checks passwords against their hashes on a thread of its own, so that a hash that is slow on
// purpose never holds the event loop and its viewers. Results come back on the loop's thread.
// Owns its worker thread (joined when it goes) and the eventfd that wakes the loop.
class PasswordVerifier
{
public:
    using Done = std::function<void(bool matches)>;

    explicit PasswordVerifier(event_base* base);
    ~PasswordVerifier();
    PasswordVerifier(const PasswordVerifier&) = delete;
    PasswordVerifier& operator=(const PasswordVerifier&) = delete;

    // On the loop's thread: checks password against hash; done runs later on the loop's thread
    // unless the returned ticket is cancelled first.
    uint64_t Verify(std::string password, std::string hash, Done done);
    void Cancel(uint64_t ticket);

private:
    struct Job
    {
        uint64_t ticket;
        std::string password;
        std::string hash;
    };
    static void OnResults(evutil_socket_t fd, short events, void* self);
    void Work();

    FileDescriptor wakeFd_;
    EventPtr results_;
    std::unordered_map<uint64_t, Done> waiting_; // the loop thread's
    uint64_t nextTicket_ = 1;

    std::mutex mutex_;
    std::condition_variable jobsReady_;
    std::deque<Job> jobs_;                            // guarded by mutex_
    std::vector<std::pair<uint64_t, bool>> finished_; // guarded by mutex_
    bool quit_ = false;                               // guarded by mutex_
    std::thread worker_;
};

} // namespace brightowl
