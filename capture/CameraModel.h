#pragma once

#include "capture/FrameFormat.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace brightowl {

struct FrameSize
{
    uint32_t width = 0;
    uint32_t height = 0;
    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

// A frame interval of numerator / denominator seconds (1/30 is thirty frames a second).
struct FrameInterval
{
    uint32_t numerator = 1;
    uint32_t denominator = 30;
    friend bool operator==(const FrameInterval&, const FrameInterval&) = default;
};

// What a format dialog offers: one pixel format with the frame sizes the driver takes for it
// (a stepwise range already expanded into a list by the driver).
struct PixelFormatChoice
{
    uint32_t fourcc = 0; // a V4L2 pixel format
    std::string description;
    std::vector<FrameSize> sizes;
};

// A camera's video mode in V4L2 terms: pixel format, frame size and frame rate.
struct VideoMode
{
    uint32_t fourcc = 0;
    FrameSize size;
    FrameInterval interval;
    friend bool operator==(const VideoMode&, const VideoMode&) = default;
};

// One adjustable control of a source dialog.
struct ControlInfo
{
    enum class Kind
    {
        Integer,
        Boolean,
        Menu,
        Button
    };
    uint32_t id = 0;
    std::string name;
    Kind kind = Kind::Integer;
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t step = 1;
    int32_t defaultValue = 0;
    int32_t value = 0;
    std::vector<std::pair<int32_t, std::string>> menuItems; // for Kind::Menu: value and text
};

// A camera's modes and controls: what the format and source dialogs show and change. A driver
// answers for its device alone; the capture session answers for its connected camera and takes a
// new mode into the whole pipeline. User-interface thread.
class CameraModel
{
public:
    virtual ~CameraModel() = default;

    // The pixel formats on offer: only those the pipeline can turn into pictures.
    virtual std::vector<PixelFormatChoice> PixelFormats() const = 0;
    virtual std::vector<FrameInterval> FrameIntervals(uint32_t fourcc, FrameSize size) const = 0;
    virtual VideoMode CurrentMode() const = 0;
    virtual bool SetMode(const VideoMode& mode) = 0;

    // Controls change live.
    virtual std::vector<ControlInfo> Controls() const = 0;
    virtual bool SetControl(uint32_t id, int32_t value) = 0;
};

} // namespace brightowl
