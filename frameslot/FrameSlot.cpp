#include "frameslot/FrameSlot.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <utility>

namespace brightowl {

namespace {

std::shared_ptr<SlotPicture> NewPicture(int32_t capacity)
{
    auto picture = std::make_shared<SlotPicture>();
    picture->bytes = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(capacity));
    picture->capacity = capacity;
    return picture;
}

} // namespace

int64_t FrameSlot::NowUs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void FrameSlot::Allocate(int32_t capacity)
{
    const int32_t size = capacity > 0 ? capacity : 0;
    auto front = NewPicture(size);
    auto back = NewPicture(size);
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
    retired_ = {};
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
    if (length_ >= 1 && destination != nullptr && front_)
        std::memcpy(destination, front_->bytes.get(), static_cast<size_t>(length_));
    mutex_.unlock();
}

NewestPicture FrameSlot::Newest() const
{
    std::lock_guard lock(mutex_);
    NewestPicture newest;
    newest.length = length_;
    newest.sequence = sequence_;
    if (length_ >= 1)
        newest.picture = front_;
    return newest;
}

void FrameSlot::WakeWaiters()
{
    // Taking the lock orders the waker's stop condition before any waiter's next look at it.
    {
        std::lock_guard lock(mutex_);
    }
    published_.notify_all();
}

void FrameSlot::SetPublishHook(std::function<void()> hook)
{
    std::lock_guard lock(hookMutex_);
    hook_ = std::move(hook);
}

void FrameSlot::Publish(int32_t length, int64_t timestampUs)
{
    if (back_ && length >= 1) {
        back_->length = length;
        back_->timestampUs = timestampUs != 0 ? timestampUs : NowUs();
    }
    {
        std::lock_guard lock(mutex_);
        if (length >= 1)
            std::swap(front_, back_);
        length_ = length;
        ++sequence_;
    }
    published_.notify_all();
    if (length >= 1)
        RenewWriteBuffer();
    std::lock_guard lock(hookMutex_);
    if (hook_)
        hook_();
}

void FrameSlot::RenewWriteBuffer()
{
    // back_ is the picture that was published before; once it has left the slot nobody can take a
    // new reference to it, so a count of one means no reader holds it any more. The fence pairs
    // with the release of the last reader's reference, so its reads end before the writer writes.
    if (!back_ || back_.use_count() == 1) {
        std::atomic_thread_fence(std::memory_order_acquire);
        return;
    }
    // Still being sent: keep it aside and write into a retired one that nobody holds, or a new one.
    std::shared_ptr<SlotPicture> next;
    for (auto& retired : retired_) {
        if (retired && retired.use_count() == 1 && retired->capacity == capacity_) {
            std::atomic_thread_fence(std::memory_order_acquire);
            next = std::move(retired);
            retired = nullptr;
            break;
        }
    }
    if (!next)
        next = NewPicture(capacity_);
    retired_[retiredNext_] = back_;
    retiredNext_ = (retiredNext_ + 1) % retired_.size();
    std::lock_guard lock(mutex_);
    back_ = std::move(next);
}

} // namespace brightowl
