#pragma once

#include "capture/CameraModel.h"
#include "capture/Frame.h"
#include "capture/FrameFormat.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brightowl {

class Decompressor;

// A capture driver: one camera or the built-in test pattern. Every operation but the sink runs on
// the thread that owns the capture; between Start and Stop the driver calls the sink on a thread of
// its own, one frame at a time, each frame in the driver's current format (frames that arrive while
// the sink is busy are the driver's to drop). Its modes (CameraModel) are only the formats its
// decompressor converts, or BGR24 rows; it takes a new mode only while it is stopped.
class CaptureDriver : public CameraModel
{
public:
    using FrameSink = std::function<void(const Frame&)>;

    virtual std::string Name() const = 0;
    virtual std::string Version() const = 0;
    // What names this device across an unplug: a driver made for the same camera plugged in again
    // shares one of them. None for a driver that cannot go away.
    virtual std::vector<std::string> DeviceIds() const { return {}; }

    virtual bool Open() = 0;
    virtual void Close() = 0;
    // False once the device has gone (unplugged, failed); the driver then delivers nothing more.
    virtual bool IsOpen() const = 0;

    // The current video format; width 0 when there is none.
    virtual FrameFormat VideoFormat() const = 0;

    // A converter from the input format to 24-bit BGR pictures of the same size, or none when
    // the input already is BGR24 rows (or cannot be converted).
    virtual std::unique_ptr<Decompressor> LocateDecompressor(const FrameFormat& input) = 0;

    // Starts delivering frames to the sink; false when the device refuses to capture.
    virtual bool Start(FrameSink sink) = 0;
    // Stops delivering; once it returns no sink call is running or will start.
    virtual void Stop() = 0;
};

// The installed drivers, indices 0 to 9.
class DriverCatalog
{
public:
    virtual ~DriverCatalog() = default;
    // Name and version of the driver at index, false when there is none.
    virtual bool Describe(int index, std::string& name, std::string& version) const = 0;
    // A new driver object for the index, or none.
    virtual std::unique_ptr<CaptureDriver> Create(int index) const = 0;
    // A new, unopened driver for a device that shares one of ids (see CaptureDriver::DeviceIds), or none.
    virtual std::unique_ptr<CaptureDriver> CreateSame(const std::vector<std::string>& ids) const;
};

inline std::unique_ptr<CaptureDriver> DriverCatalog::CreateSame(const std::vector<std::string>&) const
{
    return nullptr;
}

} // namespace brightowl
