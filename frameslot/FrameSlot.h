#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace brightowl {

// One published picture: its bytes never change once it is in the slot, so any number of readers
// may hold it (and hand it to the network by reference) while the camera moves on.
struct SlotPicture
{
    std::unique_ptr<uint8_t[]> bytes;
    int32_t capacity = 0;
    int32_t length = 0;
    // When the picture was taken, in microseconds of the real-time clock.
    int64_t timestampUs = 0;
};

// The newest picture as a reader sees it, taken in one call with no lock left held.
struct NewestPicture
{
    // The picture when length >= 1, else null.
    std::shared_ptr<const SlotPicture> picture;
    // 0 no picture yet, -1 the last encode failed, else the picture's length.
    int32_t length = 0;
    // Grows with every Publish, failed ones included.
    uint64_t sequence = 0;
};

// The latest-frame slot: the newest JPEG picture and nothing else, with a sequence number that
// grows with every picture published. The capture thread is the only writer; it encodes into a
// buffer of its own and takes the lock only to swap it in, so readers never wait for an encode.
// Classic client threads read under the lock (LockFrame ... CopyFrameAndUnlock); other readers take
// a shared reference with Newest(). Allocate and Release run while no frames are written.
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

    // The newest picture, shared: the caller may keep it as long as it likes.
    NewestPicture Newest() const;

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

    // Called on the writer's thread after every Publish, outside the lock: how an event loop learns
    // of a new picture without waiting on the slot. It must be quick (an eventfd write). An empty
    // function removes it; setting it waits for a call in progress to end.
    void SetPublishHook(std::function<void()> hook);

    // Writer: the capture thread's own buffer of Capacity() bytes, free to fill without the lock.
    uint8_t* WriteBuffer() { return back_ ? back_->bytes.get() : nullptr; }
    // Makes what WriteBuffer holds the slot's picture (length as LockFrame returns it) and wakes
    // waiters. The picture is stamped with the time of the call unless timestampUs is given.
    void Publish(int32_t length, int64_t timestampUs = 0);

    // Microseconds of the real-time clock, as pictures are stamped.
    static int64_t NowUs();

private:
    // Pictures that no reader holds any more, kept for the writer to fill again; shared with every
    // picture handed out, so that the last reader to let go can give it back after the slot is gone.
    struct Pool
    {
        std::mutex mutex;
        std::vector<std::unique_ptr<SlotPicture>> free; // guarded by mutex
        int32_t capacity = 0;                           // guarded by mutex
    };
    std::shared_ptr<SlotPicture> TakePicture();

    mutable std::mutex mutex_;
    std::condition_variable published_;
    std::shared_ptr<SlotPicture> front_; // guarded by mutex_; never written once published
    std::shared_ptr<SlotPicture> back_;  // the writer's; swapped with front_ under mutex_
    int32_t length_ = 0;                 // guarded by mutex_
    uint64_t sequence_ = 0;              // guarded by mutex_
    int32_t capacity_ = 0;
    std::shared_ptr<Pool> pool_ = std::make_shared<Pool>();

    std::mutex hookMutex_;
    std::function<void()> hook_; // guarded by hookMutex_
};

} // namespace brightowl
