/*
 * Runs password checks on one worker thread and hands the results back to the event loop. Verify
 * queues a job under the mutex and keeps its callback by ticket on the loop thread. The worker
 * checks jobs one at a time and writes to an eventfd for each result. The loop's read event then
 * collects all finished results and calls the callbacks that are still waiting.
 */
#include "live/PasswordVerifier.h"

#include "live/UsersFile.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <utility>

namespace brightowl {

PasswordVerifier::PasswordVerifier(event_base* base) : wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    results_.reset(event_new(base, wakeFd_.Get(), EV_READ | EV_PERSIST, OnResults, this));
    if (results_)
        event_add(results_.get(), nullptr);
    // The thread starts last, once the eventfd and its event exist.
    worker_ = std::thread([this] { Work(); });
}

PasswordVerifier::~PasswordVerifier()
{
    {
        std::lock_guard lock(mutex_);
        // Jobs still queued are dropped, since the worker checks quit_ before taking another.
        quit_ = true;
    }
    jobsReady_.notify_all();
    worker_.join();
}

uint64_t PasswordVerifier::Verify(std::string password, std::string hash, Done done)
{
    const uint64_t ticket = nextTicket_++;
    waiting_.emplace(ticket, std::move(done));
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({ticket, std::move(password), std::move(hash)});
    }
    jobsReady_.notify_one();
    return ticket;
}

void PasswordVerifier::Cancel(uint64_t ticket)
{
    waiting_.erase(ticket);
}

void PasswordVerifier::Work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        jobsReady_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
        if (quit_)
            return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        // The lock is released for the slow check, so Verify can queue more jobs meanwhile.
        lock.unlock();
        const bool matches = PasswordMatches(job.password, job.hash);
        lock.lock();
        finished_.emplace_back(job.ticket, matches);
        const uint64_t one = 1;
        (void)!::write(wakeFd_.Get(), &one, sizeof one);
    }
}

void PasswordVerifier::OnResults(evutil_socket_t fd, short, void* self)
{
    auto& verifier = *static_cast<PasswordVerifier*>(self);
    uint64_t count = 0;
    (void)!::read(fd, &count, sizeof count);
    std::vector<std::pair<uint64_t, bool>> finished;
    {
        std::lock_guard lock(verifier.mutex_);
        // Swapped out so that each done runs without the mutex held; a done that calls Verify does
        // not block on it.
        finished.swap(verifier.finished_);
    }
    for (const auto& [ticket, matches] : finished) {
        auto found = verifier.waiting_.find(ticket);
        if (found == verifier.waiting_.end())
            continue; // its connection has gone
        Done done = std::move(found->second);
        // Erased before done runs, so a done that calls Verify or Cancel changes the map only
        // after this entry has gone.
        verifier.waiting_.erase(found);
        done(matches);
    }
}

} // namespace brightowl
