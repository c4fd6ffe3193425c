#include "capture/ParallelEncoder.h"

#include <cstring>

namespace brightowl {

ParallelEncoder::ParallelEncoder(Publisher publisher) : publisher_(std::move(publisher)) {}

ParallelEncoder::~ParallelEncoder()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    for (Worker& worker : workers_) {
        if (worker.thread.joinable())
            worker.thread.join();
    }
}

void ParallelEncoder::SetPassthrough(bool on)
{
    for (Worker& worker : workers_)
        worker.encoder.SetPassthrough(on);
}

void ParallelEncoder::SetYuvEncoding(bool on)
{
    for (Worker& worker : workers_)
        worker.encoder.SetYuvEncoding(on);
}

void ParallelEncoder::StartThreads()
{
    for (Worker& worker : workers_)
        worker.thread = std::thread(&ParallelEncoder::Run, this, std::ref(worker));
    started_ = true;
}

bool ParallelEncoder::Submit(const Frame& frame, PictureSource& picture, int32_t capacity, int32_t quality)
{
    Worker* worker = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (!started_)
            StartThreads();
        // The one whose turn it is, else the other if it is idle: a frame is dropped only when both
        // are busy. The sequence numbers keep the pictures in capture order either way.
        for (size_t i = 0; i < workers_.size() && worker == nullptr; ++i) {
            const size_t index = (next_ + i) % workers_.size();
            if (!workers_[index].busy) {
                worker = &workers_[index];
                next_ = index;
            }
        }
        if (worker == nullptr)
            return false;
    }
    // An idle worker's fields are the submitter's until it is marked busy.
    Fill(*worker, frame, picture);
    worker->capacity = capacity;
    worker->quality = quality;
    if (worker->output.size() < static_cast<size_t>(capacity > 0 ? capacity : 0))
        worker->output.resize(static_cast<size_t>(capacity));
    {
        std::lock_guard lock(mutex_);
        worker->sequence = submitted_++;
        worker->busy = true;
        next_ = (next_ + 1) % workers_.size();
    }
    changed_.notify_all();
    return true;
}

// The camera's bytes when the encoder takes them as they are; otherwise the decoded picture, packed.
void ParallelEncoder::Fill(Worker& worker, const Frame& frame, PictureSource& picture)
{
    worker.undecodable = false;
    worker.prepared = false;
    worker.picture = {};
    if (worker.encoder.TakesFrame(frame, picture) && !FrameEncoder::IsJpeg(frame.fourcc) &&
        Yuv420Planes::CopiesWhole(frame.fourcc)) {
        // Packed 4:2:2 made into the encoder's 4:2:0 planes: one pass over the frame instead of a
        // copy here and a pass on the encoder's thread.
        worker.prepared = true;
        worker.undecodable = !worker.encoder.PreparePlanes(frame);
        worker.frame = frame;
        worker.frame.data = nullptr;
        worker.frame.bytes = 0;
        return;
    }
    if (worker.encoder.TakesFrame(frame, picture)) {
        worker.input.assign(frame.data, frame.data + frame.bytes);
        worker.frame = frame;
        worker.frame.data = worker.input.data();
        return;
    }
    const PictureView view = picture.Picture();
    if (view.Empty()) {
        worker.undecodable = true;
        return;
    }
    const size_t rowBytes = 3 * static_cast<size_t>(view.width);
    worker.input.resize(rowBytes * static_cast<size_t>(view.height));
    for (int32_t y = 0; y < view.height; ++y)
        std::memcpy(worker.input.data() + rowBytes * static_cast<size_t>(y), view.Row(y), rowBytes);
    worker.picture = {worker.input.data(), view.width, view.height, static_cast<ptrdiff_t>(rowBytes), view.timestampUs};
}

FrameEncoder::Result ParallelEncoder::Encode(Worker& worker)
{
    FrameEncoder::Result result;
    if (worker.undecodable) {
        result.outcome = FrameEncoder::Outcome::Undecodable;
        return result;
    }
    if (worker.prepared)
        return worker.encoder.EncodePrepared(worker.frame.width, worker.frame.height, worker.output.data(),
                                             worker.capacity, worker.quality);
    const PictureView copied = worker.picture;
    PictureSource picture([copied] { return copied; });
    const bool fromPicture = !copied.Empty();
    if (fromPicture)
        picture.Picture(); // decoded already: the encoder takes it as it is
    return worker.encoder.Encode(fromPicture ? Frame{} : worker.frame, picture, worker.output.data(), worker.capacity,
                                 worker.quality);
}

void ParallelEncoder::Run(Worker& worker)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stop_ || worker.busy; });
        if (!worker.busy)
            return;
        lock.unlock();
        const FrameEncoder::Result result = Encode(worker);
        lock.lock();
        // Whichever finishes first, the earlier frame is published first.
        changed_.wait(lock, [&] { return publishTurn_ == worker.sequence; });
        lock.unlock();
        publisher_(result, worker.output.data());
        lock.lock();
        ++publishTurn_;
        worker.busy = false;
        changed_.notify_all();
    }
}

void ParallelEncoder::Drain()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return publishTurn_ == submitted_; });
}

} // namespace brightowl
