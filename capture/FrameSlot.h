#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace brightowl {

// The latest-frame slot: the newest JPEG picture and nothing else, with a sequence number that
// grows with every picture published. The capture thread is the only writer; it encodes into a
// buffer of its own and takes the lock only to swap it in, so readers never wait for an encode.
// Client threads read under the lock (LockFrame ... CopyFrameAndUnlock). Allocate and Release run
// on the user-interface thread while no frames are written.
class FrameSlot
{
public:
    FrameSlot() = default;
    FrameSlot(const FrameSlot&) = delete;
    FrameSlot& operator=(const FrameSlot&) = delete;

    // Two buffers of capacity bytes (the one readers copy from, the writer's own); length 0.
    void Allocate(int32_t capacity);
    void Release();
    int32_t Capacity() const { return capacity_; }

    // Readers: takes the lock and returns the length (0 no picture, -1 the last encode failed).
    int32_t LockFrame();
    // Copies length bytes when the length is at least 1, then releases the lock.
    void CopyFrameAndUnlock(uint8_t* destination);
    // The number of the picture now in the slot; read only while LockFrame holds the lock.
    uint64_t LockedSequence() const { return sequence_; }

    // Waits until a picture newer than 'seen' is published or stop() is true; true when there is one.
    // Callers that raise their stop condition call WakeWaiters so that no waiter sleeps through it.
    template <typename StopPredicate> bool WaitForNewer(uint64_t seen, StopPredicate stop)
    {
        std::unique_lock lock(mutex_);
        published_.wait(lock, [&] { return sequence_ > seen || stop(); });
        return sequence_ > seen;
    }
    // As WaitForNewer, but gives up after timeout; true when there is a newer picture.
    template <typename StopPredicate>
    bool WaitForNewerFor(uint64_t seen, StopPredicate stop, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        published_.wait_for(lock, timeout, [&] { return sequence_ > seen || stop(); });
        return sequence_ > seen;
    }
    void WakeWaiters();

    // Writer: the capture thread's own buffer of Capacity() bytes, free to fill without the lock.
    uint8_t* WriteBuffer() { return back_.get(); }
    // Makes what WriteBuffer holds the slot's picture (length as LockFrame returns it) and wakes waiters.
    void Publish(int32_t length);

private:
    mutable std::mutex mutex_;
    std::condition_variable published_;
    std::unique_ptr<uint8_t[]> front_; // contents guarded by mutex_
    std::unique_ptr<uint8_t[]> back_;  // the writer's; swapped with front_ under mutex_
    int32_t length_ = 0;               // guarded by mutex_
    uint64_t sequence_ = 0;            // guarded by mutex_
    int32_t capacity_ = 0;
};

} // namespace brightowl
