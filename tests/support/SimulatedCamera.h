#pragma once

#include "capture/CaptureDriver.h"
#include "capture/Decompressor.h"
#include "capture/DriverDialogs.h"
#include "capture/PreviewHost.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace brightowl::test {

// What the simulated cameras do; a test changes it as it goes, and every driver made from the
// catalog follows.
struct SimulatedCameraScript
{
    std::vector<std::pair<std::string, std::string>> drivers{{"Fake Camera", "1.0"}};
    bool openSucceeds = true;
    bool startSucceeds = true;
    // Turns the camera's frames into 24-bit pictures; none for BGR24 rows, which need none.
    std::function<std::unique_ptr<Decompressor>(const FrameFormat&)> decompressor;
};

// The catalog of simulated cameras: a platform stand-in whose frames the test hands in through
// Deliver, on its own thread, while a driver made from it runs. The camera can be unplugged and
// plugged in again; it is known again by its one device id.
class SimulatedCameraCatalog : public DriverCatalog
{
public:
    SimulatedCameraScript script;

    bool Describe(int index, std::string& name, std::string& version) const override
    {
        if (index < 0 || static_cast<size_t>(index) >= script.drivers.size())
            return false;
        name = script.drivers[static_cast<size_t>(index)].first;
        version = script.drivers[static_cast<size_t>(index)].second;
        return true;
    }
    std::unique_ptr<CaptureDriver> Create(int index) const override
    {
        if (index < 0 || static_cast<size_t>(index) >= script.drivers.size())
            return nullptr;
        return std::make_unique<Camera>(const_cast<SimulatedCameraCatalog&>(*this), index);
    }
    std::unique_ptr<CaptureDriver> CreateSame(const std::vector<std::string>& ids) const override
    {
        std::lock_guard lock(mutex_);
        for (const std::string& id : ids) {
            if (plugged_ && id.rfind("simulated ", 0) == 0)
                return std::make_unique<Camera>(const_cast<SimulatedCameraCatalog&>(*this), std::stoi(id.substr(10)));
        }
        return nullptr;
    }

    // Hands one frame of the camera's mode to the running driver's sink; false when none runs.
    bool Deliver(const std::vector<uint8_t>& bytes, int64_t timestampUs = 0)
    {
        std::lock_guard lock(mutex_);
        if (!sink_)
            return false;
        const VideoMode& mode = mode_;
        const uint32_t stride = mode.fourcc == kFourCcBgr24 ? 3 * mode.size.width : 0;
        sink_(Frame{mode.fourcc, mode.size.width, mode.size.height, stride, timestampUs, bytes.data(),
                    static_cast<uint32_t>(bytes.size())});
        return true;
    }

    // The camera goes away: the running driver stops delivering and its device is gone.
    void Unplug()
    {
        std::lock_guard lock(mutex_);
        plugged_ = false;
        sink_ = nullptr;
        ++generation_;
    }
    void PlugIn()
    {
        std::lock_guard lock(mutex_);
        plugged_ = true;
    }

    bool Running() const
    {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(sink_);
    }
    // Drivers open now, and opened in all.
    int OpenCount() const
    {
        std::lock_guard lock(mutex_);
        return open_;
    }
    int Opened() const
    {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    VideoMode Mode() const
    {
        std::lock_guard lock(mutex_);
        return mode_;
    }
    // The value last set on control 1, the one control the cameras have.
    int32_t ControlValue() const
    {
        std::lock_guard lock(mutex_);
        return control_;
    }

private:
    class Camera : public CaptureDriver
    {
    public:
        Camera(SimulatedCameraCatalog& catalog, int index) : catalog_(catalog), index_(index) {}
        ~Camera() override { Close(); }

        std::string Name() const override { return catalog_.script.drivers[static_cast<size_t>(index_)].first; }
        std::string Version() const override { return catalog_.script.drivers[static_cast<size_t>(index_)].second; }
        std::vector<std::string> DeviceIds() const override { return {"simulated " + std::to_string(index_)}; }

        bool Open() override
        {
            std::lock_guard lock(catalog_.mutex_);
            if (open_ || !catalog_.script.openSucceeds || !catalog_.plugged_)
                return open_;
            open_ = true;
            generation_ = catalog_.generation_;
            ++catalog_.open_;
            ++catalog_.opened_;
            return true;
        }
        void Close() override
        {
            Stop();
            std::lock_guard lock(catalog_.mutex_);
            if (open_)
                --catalog_.open_;
            open_ = false;
        }
        bool IsOpen() const override
        {
            std::lock_guard lock(catalog_.mutex_);
            return open_ && generation_ == catalog_.generation_;
        }
        FrameFormat VideoFormat() const override
        {
            std::lock_guard lock(catalog_.mutex_);
            const VideoMode& mode = catalog_.mode_;
            return {mode.fourcc, mode.size.width, mode.size.height,
                    mode.fourcc == kFourCcBgr24 ? 3 * mode.size.width : 0};
        }
        std::unique_ptr<Decompressor> LocateDecompressor(const FrameFormat& input) override
        {
            return catalog_.script.decompressor ? catalog_.script.decompressor(input) : nullptr;
        }
        bool Start(FrameSink sink) override
        {
            std::lock_guard lock(catalog_.mutex_);
            if (!open_ || generation_ != catalog_.generation_ || !catalog_.script.startSucceeds)
                return false;
            catalog_.sink_ = std::move(sink);
            running_ = true;
            return true;
        }
        void Stop() override
        {
            std::lock_guard lock(catalog_.mutex_);
            if (running_ && generation_ == catalog_.generation_)
                catalog_.sink_ = nullptr;
            running_ = false;
        }
        std::vector<PixelFormatChoice> PixelFormats() const override
        {
            return {{kFourCcBgr24, "24-bit BGR", {{32, 24}, {48, 16}, {64, 48}}}};
        }
        std::vector<FrameInterval> FrameIntervals(uint32_t, FrameSize) const override { return {{1, 30}}; }
        VideoMode CurrentMode() const override
        {
            std::lock_guard lock(catalog_.mutex_);
            return catalog_.mode_;
        }
        bool SetMode(const VideoMode& mode) override
        {
            std::lock_guard lock(catalog_.mutex_);
            catalog_.mode_ = mode;
            return true;
        }
        std::vector<ControlInfo> Controls() const override
        {
            ControlInfo control;
            control.id = 1;
            control.name = "Brightness";
            control.maximum = 255;
            return {control};
        }
        bool SetControl(uint32_t id, int32_t value) override
        {
            std::lock_guard lock(catalog_.mutex_);
            catalog_.control_ = value;
            return id == 1;
        }

    private:
        SimulatedCameraCatalog& catalog_;
        const int index_;
        bool open_ = false;    // guarded by the catalog's mutex_
        bool running_ = false; // guarded by the catalog's mutex_
        int generation_ = 0;   // the plug-in it was opened in
    };

public:
    SimulatedCameraCatalog() = default;
    SimulatedCameraCatalog(const SimulatedCameraCatalog&) = delete;
    SimulatedCameraCatalog& operator=(const SimulatedCameraCatalog&) = delete;

    // The camera's mode, as if set from outside: 32 x 24 BGR24 at 30 frames a second until then.
    void SetCameraMode(const VideoMode& mode)
    {
        std::lock_guard lock(mutex_);
        mode_ = mode;
    }

private:
    // Held while a frame is delivered, so that a driver's Stop waits for it.
    mutable std::mutex mutex_;
    Camera::FrameSink sink_;
    VideoMode mode_{kFourCcBgr24, {32, 24}, {1, 30}};
    bool plugged_ = true;
    int generation_ = 0;
    int open_ = 0;
    int opened_ = 0;
    int32_t control_ = 0;
};

// The format dialog as a user who picks one mode and presses OK (none: Cancel), and the source
// dialog as one who sets control 1 to a value; both through the camera they are shown for.
class ChoosingDialogs : public DriverDialogs
{
public:
    void ShowFormatDialog(CameraModel& camera, ParentWindow*) override
    {
        ++formatShown;
        if (chosen.size.width != 0)
            camera.SetMode(chosen);
    }
    void ShowSourceDialog(CameraModel& camera, ParentWindow*) override
    {
        ++sourceShown;
        camera.SetControl(1, controlValue);
    }
    VideoMode chosen;
    int32_t controlValue = 0;
    int formatShown = 0;
    int sourceShown = 0;
};

// A preview that counts what reaches it; Show fails when told to.
class RecordingPreview : public PreviewHost, public PreviewSink
{
public:
    PreviewSink* Show(ParentWindow*, int32_t x, int32_t y, int32_t width, int32_t height) override
    {
        geometry = {x, y, width, height};
        return showFails ? nullptr : this;
    }
    void PresentFrame(const PictureView& picture) override
    {
        std::lock_guard lock(mutex);
        ++frames;
        lastWidth = picture.width;
    }
    void PreviewStateChanged(bool switchedOn) override { on = switchedOn; }
    void PreviewRateChanged(int32_t milliseconds) override { rate = milliseconds; }
    void Clear() override { ++cleared; }
    int Frames()
    {
        std::lock_guard lock(mutex);
        return frames;
    }

    bool showFails = false;
    std::vector<int32_t> geometry;
    bool on = false;
    int32_t rate = 0;
    int cleared = 0;
    std::mutex mutex;
    int frames = 0; // guarded by mutex
    int32_t lastWidth = 0;
};

} // namespace brightowl::test
