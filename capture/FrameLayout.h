#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace brightowl {

// Where the rows of a raw (uncompressed) frame lie: up to three planes, each a number of rows of
// rowBytes pixel bytes that start stride bytes apart. Drivers may pad rows (bytesperline larger than
// the pixels need); libv4lconvert reads most formats as if rows were packed, so padded frames are
// repacked before conversion.
class FrameLayout
{
public:
    struct Plane
    {
        uint32_t rows = 0;
        uint32_t rowBytes = 0; // bytes of pixels in one row
        uint32_t stride = 0;   // bytes from one row to the next
    };

    // The layout of a raw format at width x height with the driver's bytes per line (0: packed), or
    // none for compressed and unknown formats or a bytes per line shorter than the pixels need.
    static std::optional<FrameLayout> Of(uint32_t fourcc, uint32_t width, uint32_t height, uint32_t bytesPerLine);

    // The smallest bytes per line of the first plane (the packed rows).
    uint32_t PackedBytesPerLine() const { return planes_.front().rowBytes; }
    bool Padded() const;
    // Bytes a complete frame holds (the last row of each plane counted in full).
    uint64_t FrameBytes() const;
    uint64_t PackedFrameBytes() const;
    // Copies the pixel bytes of a complete frame into packed, which must hold PackedFrameBytes().
    void Pack(const uint8_t* frame, uint8_t* packed) const;

private:
    std::vector<Plane> planes_;
};

} // namespace brightowl
