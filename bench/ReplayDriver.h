#pragma once

#include "capture/TestPatternDriver.h"
#include "capture/TestPatternRenderer.h"
#include "common/CFile.h"

#include <turbojpeg.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace brightowl::bench {

// A capture driver that loops frames from memory at a fixed rate, as a camera would deliver them:
// the JPEG pictures of a Motion-JPEG file (pictures back to back, as ffmpeg's "-f mjpeg" writes
// them), or raw frames of a given format. The capture path takes them like a camera's. Owns its
// frame thread (Start to Stop).
class ReplayDriver : public TestPatternDriver
{
    static constexpr uint32_t kMjpg = FourCc('M', 'J', 'P', 'G');

public:
    // Motion-JPEG pictures; their size is the first one's.
    ReplayDriver(std::vector<std::vector<uint8_t>> pictures, int fps)
        : ReplayDriver(kMjpg, 0, 0, std::move(pictures), fps)
    {
        if (!pictures_.empty()) {
            tjhandle handle = tjInitDecompress();
            int width = 0, height = 0, subsampling = 0, colorspace = 0;
            tjDecompressHeader3(handle, pictures_[0].data(), static_cast<unsigned long>(pictures_[0].size()), &width,
                                &height, &subsampling, &colorspace);
            tjDestroy(handle);
            size_ = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
        }
    }
    // Frames of the given pixel format and size, rows packed.
    ReplayDriver(uint32_t fourcc, uint32_t width, uint32_t height, std::vector<std::vector<uint8_t>> frames, int fps)
        : fourcc_(fourcc), pictures_(std::move(frames)), fps_(fps), size_{width, height}
    {
    }
    ~ReplayDriver() override { Stop(); }

    // The pictures of a Motion-JPEG file, split at each start-of-image marker; empty when unreadable.
    static std::vector<std::vector<uint8_t>> ReadPictures(const char* path)
    {
        std::vector<uint8_t> bytes;
        if (const CFile file = OpenCFile(path, "rb")) {
            uint8_t chunk[1 << 16];
            for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;)
                bytes.insert(bytes.end(), chunk, chunk + n);
        }
        std::vector<std::vector<uint8_t>> pictures;
        size_t start = 0;
        for (size_t i = 2; i + 2 < bytes.size(); ++i) {
            // An end-of-image marker directly followed by the next start-of-image marker.
            if (bytes[i - 2] == 0xFF && bytes[i - 1] == 0xD9 && bytes[i] == 0xFF && bytes[i + 1] == 0xD8) {
                pictures.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                      bytes.begin() + static_cast<std::ptrdiff_t>(i));
                start = i;
            }
        }
        if (bytes.size() > start + 4)
            pictures.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
        return pictures;
    }

    FrameFormat VideoFormat() const override { return {fourcc_, size_.width, size_.height, 0}; }
    VideoMode CurrentMode() const override { return {fourcc_, size_, {1, static_cast<uint32_t>(fps_)}}; }
    bool SetMode(const VideoMode&) override { return false; }

    bool Start(FrameSink sink) override
    {
        if (!IsOpen() || pictures_.empty() || thread_.joinable())
            return thread_.joinable();
        stop_ = false;
        thread_ = std::thread([this, sink = std::move(sink)] { Run(sink); });
        return true;
    }
    void Stop() override
    {
        if (!thread_.joinable())
            return;
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    // Frame n is due at start + n intervals; a late frame's missed slots are dropped, as cameras do.
    void Run(const FrameSink& sink)
    {
        using namespace std::chrono;
        const auto interval = duration_cast<steady_clock::duration>(duration<double>(1.0 / fps_));
        const auto start = steady_clock::now();
        size_t next = 0;
        for (int64_t slot = 0;; ++slot) {
            {
                std::unique_lock lock(mutex_);
                if (wake_.wait_until(lock, start + slot * interval, [this] { return stop_; }))
                    return;
            }
            const std::vector<uint8_t>& picture = pictures_[next];
            next = (next + 1) % pictures_.size();
            sink(Frame{fourcc_, size_.width, size_.height, 0,
                       duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count(), picture.data(),
                       static_cast<uint32_t>(picture.size())});
            const auto behind = (steady_clock::now() - start) / interval;
            if (behind > slot)
                slot = behind;
        }
    }

    uint32_t fourcc_;
    std::vector<std::vector<uint8_t>> pictures_;
    int fps_;
    FrameSize size_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false; // guarded by mutex_
};

} // namespace brightowl::bench
