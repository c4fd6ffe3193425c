/*
 * Double-buffers the latest JPEG. The writer fills back_ alone, and Publish swaps it to front_
 * under the mutex and bumps the sequence. Readers copy front_ between LockFrame and
 * CopyFrameAndUnlock.
 */
#include "capture/FrameSlot.h"

#include <cstring>
#include <utility>

namespace brightowl {

void FrameSlot::Allocate(int32_t capacity)
{
    const int32_t size = capacity > 0 ? capacity : 0;
    // Allocating before the lock keeps the lock short.
    auto front = std::make_unique<uint8_t[]>(static_cast<size_t>(size));
    auto back = std::make_unique<uint8_t[]>(static_cast<size_t>(size));
    std::lock_guard lock(mutex_);
    front_ = std::move(front);
    back_ = std::move(back);
    capacity_ = size;
    length_ = 0;
}

void FrameSlot::Release()
{
    std::lock_guard lock(mutex_);
    front_.reset();
    back_.reset();
    capacity_ = 0;
    length_ = 0;
}

int32_t FrameSlot::LockFrame()
{
    mutex_.lock();
    return length_;
}

void FrameSlot::CopyFrameAndUnlock(uint8_t* destination)
{
    if (length_ >= 1 && destination != nullptr)
        std::memcpy(destination, front_.get(), static_cast<size_t>(length_));
    mutex_.unlock();
}

void FrameSlot::WakeWaiters()
{
    // Taking the lock orders the waker's stop condition before any waiter's next look at it.
    {
        std::lock_guard lock(mutex_);
    }
    published_.notify_all();
}

void FrameSlot::Publish(int32_t length)
{
    {
        std::lock_guard lock(mutex_);
        // A failed or empty encode keeps the last buffer in front but still sets the length and
        // sequence, so waiters wake and see it.
        if (length >= 1)
            std::swap(front_, back_);
        length_ = length;
        ++sequence_;
    }
    published_.notify_all();
}

} // namespace brightowl
