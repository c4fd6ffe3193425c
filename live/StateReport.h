#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace brightowl {

// A JPEG picture's width and height, read from its frame header (SOF marker); none when the bytes
// hold no frame header.
struct PictureSize
{
    int32_t width = 0;
    int32_t height = 0;
};
std::optional<PictureSize> JpegPictureSize(const uint8_t* bytes, size_t length);

// What /state reports.
struct StateReport
{
    std::string cameraPath;
    PictureSize size;
    int32_t jpegQuality = 0;
    double picturesPerSecond = 0;
    int32_t streamViewers = 0;
    int32_t connections = 0;
    double uptimeSeconds = 0;
    bool passwordRequired = false;

    // One JSON object, its fields named as the README lists them.
    std::string Json() const;
};

// A JSON string literal of text, quotes included.
std::string JsonString(const std::string& text);

} // namespace brightowl
