#pragma once

#include "capture/Frame.h"
#include "capture/FrameEncoder.h"
#include "capture/PictureSource.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brightowl {

// Two encoders for pictures too large for one to keep up: frames go to them in turn, each with a
// copy of what it needs (the camera's bytes, or the decoded picture), so the capture thread can give
// the camera its buffer back at once. A frame that arrives while both are busy is dropped. Pictures
// are handed to the publisher in capture order, one at a time, whichever encoder finishes first.
// Owns its two threads (started with the first frame); Submit and Drain run on the capture thread,
// or on one thread that owns the capture.
class ParallelEncoder
{
public:
    // Called on an encoder's thread, in capture order, never two at once: the outcome of one frame
    // and, when it was encoded, its JPEG.
    using Publisher = std::function<void(const FrameEncoder::Result& result, const uint8_t* jpeg)>;

    explicit ParallelEncoder(Publisher publisher);
    ~ParallelEncoder();
    ParallelEncoder(const ParallelEncoder&) = delete;
    ParallelEncoder& operator=(const ParallelEncoder&) = delete;

    void SetPassthrough(bool on);
    void SetYuvEncoding(bool on);

    // Hands the frame to the encoder whose turn it is, or to the other when that one is busy; false
    // when both are and the frame is dropped. The picture is decoded here (on the caller's thread)
    // when the frame is not to be encoded from its own bytes.
    bool Submit(const Frame& frame, PictureSource& picture, int32_t capacity, int32_t quality);
    // Returns once every frame submitted has been published.
    void Drain();

private:
    struct Worker
    {
        FrameEncoder encoder;
        std::vector<uint8_t> input;  // the frame's bytes or its packed 24-bit picture
        std::vector<uint8_t> output; // the JPEG
        Frame frame;                 // over input when the bytes were copied
        PictureView picture;         // over input when the picture was copied
        bool undecodable = false;
        bool prepared = false; // the encoder holds the frame's planes, made on the capture thread
        int32_t capacity = 0;
        int32_t quality = 0;
        uint64_t sequence = 0;
        bool busy = false; // guarded by mutex_; the fields above are the worker's while it is set
        std::thread thread;
    };

    void Run(Worker& worker);
    void Fill(Worker& worker, const Frame& frame, PictureSource& picture);
    FrameEncoder::Result Encode(Worker& worker);
    void StartThreads();

    Publisher publisher_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::array<Worker, 2> workers_;
    bool started_ = false;     // guarded by mutex_
    bool stop_ = false;        // guarded by mutex_
    size_t next_ = 0;          // guarded by mutex_: the worker whose turn it is
    uint64_t submitted_ = 0;   // guarded by mutex_
    uint64_t publishTurn_ = 0; // guarded by mutex_: the sequence number to publish next
};

} // namespace brightowl
