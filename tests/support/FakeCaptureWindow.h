#pragma once

#include "capture/BitmapInfoHeader.h"
#include "capture/CaptureWindow.h"
#include "capture/Decompressor.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brightowl::test {

// The fake's format unless a test scripts another: 32 x 24 BGR24, rows packed.
inline FrameFormat DefaultFakeFrameFormat()
{
    return {kFourCcBgr24, 32, 24, 0};
}

// Its size as a bitmap header, for tests that build frames of it.
inline BitmapInfoHeader DefaultFakeFormat()
{
    BitmapInfoHeader header;
    header.biWidth = static_cast<int32_t>(DefaultFakeFrameFormat().width);
    header.biHeight = static_cast<int32_t>(DefaultFakeFrameFormat().height);
    header.biBitCount = 24;
    return header;
}

// What a FakeCaptureWindow answers.
struct FakeCaptureScript
{
    bool connectSucceeds = true;
    bool previewSucceeds = true;
    bool streamingSucceeds = true;
    FrameFormat format = DefaultFakeFrameFormat();
    // Decodes the frames the test delivers (made on the first one); none means frames are BGR24 rows of
    // the format, top row first.
    std::function<std::unique_ptr<Decompressor>()> decompressor;
};

// Stands in for the platform's capture window: records every operation it takes by name and answers
// from a script. Frames are delivered by the test through Deliver, on the test's own thread.
class FakeCaptureWindow : public CaptureWindow
{
public:
    using Script = FakeCaptureScript;

    FakeCaptureWindow() = default;
    explicit FakeCaptureWindow(Script script) : script_(std::move(script)) {}

    Script& script() { return script_; }
    std::vector<std::string>& log() { return log_; }
    void Destroy() { exists_ = false; }
    // True while a stream sink is installed.
    bool streaming() const { return static_cast<bool>(sink_); }
    bool previewOn() const { return previewOn_; }
    int32_t previewRate() const { return previewRate_; }

    // Decodes a frame and hands the picture to the stream sink as the streaming thread would; 0 when
    // not streaming.
    int32_t Deliver(const FrameHeader& frame)
    {
        if (!sink_)
            return 0;
        if (script_.decompressor && !decompressor_)
            decompressor_ = script_.decompressor();
        const FrameFormat& format = script_.format;
        PictureSource picture([this, &frame, &format]() -> PictureView {
            if (decompressor_)
                return decompressor_->Decompress(frame.data, frame.bytesUsed);
            const uint64_t rowBytes = uint64_t{3} * format.width;
            const uint64_t stride = format.bytesPerLine != 0 ? format.bytesPerLine : rowBytes;
            const bool whole = format.fourcc == kFourCcBgr24 && format.height > 0 && frame.data != nullptr &&
                               frame.bytesUsed >= stride * (format.height - 1) + rowBytes;
            return whole ? PictureView{frame.data, static_cast<int32_t>(format.width),
                                       static_cast<int32_t>(format.height), static_cast<ptrdiff_t>(stride), 0}
                         : PictureView{};
        });
        sink_({format.fourcc, format.width, format.height, format.bytesPerLine, frame.timestampUs, frame.data,
               frame.bytesUsed},
              picture);
        return 1;
    }

    bool Exists() const override { return exists_; }
    bool DriverConnect(uint32_t index) override
    {
        log_.push_back("connect " + std::to_string(index));
        return script_.connectSucceeds;
    }
    bool DriverDisconnect() override { return Log("disconnect", true); }
    FrameFormat VideoFormat() override
    {
        log_.push_back("format");
        return script_.format;
    }
    bool DialogVideoFormat() override { return Log("format dialog", true); }
    bool DialogVideoSource() override { return Log("source dialog", true); }
    bool SetPreview(bool on) override
    {
        log_.push_back(on ? "preview on" : "preview off");
        if (!script_.previewSucceeds)
            return false;
        previewOn_ = on;
        return true;
    }
    bool SetPreviewRate(int32_t milliseconds) override
    {
        previewRate_ = milliseconds;
        return Log("preview rate " + std::to_string(milliseconds), true);
    }
    std::optional<CaptureStatus> GetStatus() override
    {
        log_.push_back("status");
        CaptureStatus status;
        status.uiImageWidth = script_.format.width;
        status.uiImageHeight = script_.format.height;
        return status;
    }
    bool StartStreaming(StreamSink sink) override
    {
        if (!script_.streamingSucceeds || !sink)
            return Log("stream on", false);
        sink_ = std::move(sink);
        return Log("stream on", true);
    }
    bool StopStreaming() override
    {
        const bool was = static_cast<bool>(sink_);
        sink_ = nullptr;
        return Log("stream off", was);
    }

private:
    bool Log(std::string entry, bool result)
    {
        log_.push_back(std::move(entry));
        return result;
    }

    Script script_;
    std::vector<std::string> log_;
    bool exists_ = true;
    StreamSink sink_;
    std::unique_ptr<Decompressor> decompressor_;
    bool previewOn_ = false;
    int32_t previewRate_ = 0;
};

// Hands out one scripted window (or none, when told to fail) and keeps a pointer for the test.
class FakeCaptureWindowFactory : public CaptureWindowFactory
{
public:
    FakeCaptureWindow::Script script;
    bool createFails = false;
    FakeCaptureWindow* window = nullptr; // the last window made; owned by its caller
    std::vector<std::pair<std::string, std::string>> drivers{{"Fake Camera", "1.0"}};

    std::unique_ptr<CaptureWindow> Create(const std::string& name, ParentWindow*, int32_t x, int32_t y, int32_t width,
                                          int32_t height) override
    {
        lastName = name;
        lastGeometry = {x, y, width, height};
        if (createFails)
            return nullptr;
        auto created = std::make_unique<FakeCaptureWindow>(script);
        window = created.get();
        return created;
    }
    bool GetDriverDescription(uint32_t index, std::string& name, std::string& version) const override
    {
        if (index >= drivers.size())
            return false;
        name = drivers[index].first;
        version = drivers[index].second;
        return true;
    }

    std::string lastName;
    std::vector<int32_t> lastGeometry;
};

} // namespace brightowl::test
