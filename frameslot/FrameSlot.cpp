#include "frameslot/FrameSlot.h"

#include <cstring>
#include <ctime>
#include <utility>

namespace brightowl {

namespace {

// Pictures kept for reuse: enough for the one being sent while the next is written.
constexpr size_t kPoolSize = 4;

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
    {
        std::lock_guard lock(pool_->mutex);
        pool_->capacity = size;
        pool_->free.clear();
    }
    auto front = TakePicture();
    auto back = TakePicture();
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
    {
        std::lock_guard poolLock(pool_->mutex);
        pool_->capacity = 0;
        pool_->free.clear();
    }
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
    // The picture that was published before goes back to the pool once no reader holds it; the
    // writer goes on in one nobody holds.
    if (length >= 1 && back_) {
        auto next = TakePicture();
        std::lock_guard lock(mutex_);
        back_ = std::move(next);
    }
    std::lock_guard lock(hookMutex_);
    if (hook_)
        hook_();
}

std::shared_ptr<SlotPicture> FrameSlot::TakePicture()
{
    std::unique_ptr<SlotPicture> picture;
    int32_t capacity = 0;
    {
        std::lock_guard lock(pool_->mutex);
        capacity = pool_->capacity;
        if (!pool_->free.empty()) {
            picture = std::move(pool_->free.back());
            pool_->free.pop_back();
        }
    }
    if (!picture) {
        picture = std::make_unique<SlotPicture>();
        picture->bytes = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(capacity));
        picture->capacity = capacity;
    }
    picture->length = 0;
    // The pool lock orders the last reader's use of the bytes before the writer's next use.
    return std::shared_ptr<SlotPicture>(picture.release(), [pool = pool_](SlotPicture* returned) {
        std::unique_ptr<SlotPicture> owned(returned);
        std::lock_guard lock(pool->mutex);
        if (owned->capacity == pool->capacity && pool->free.size() < kPoolSize)
            pool->free.push_back(std::move(owned));
    });
}

} // namespace brightowl
