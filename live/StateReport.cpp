#include "live/StateReport.h"

#include <charconv>
#include <cstdio>

namespace brightowl {

std::optional<PictureSize> JpegPictureSize(const uint8_t* bytes, size_t length)
{
    if (length < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return std::nullopt;
    size_t at = 2;
    while (at + 4 <= length) {
        if (bytes[at] != 0xFF)
            return std::nullopt;
        const uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        const size_t segment = static_cast<size_t>(bytes[at + 2]) << 8 | bytes[at + 3];
        // SOF0..SOF15 but DHT (C4), JPG (C8) and DAC (CC): precision, height, width.
        const bool frameHeader = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frameHeader && segment >= 7 && at + 9 <= length) {
            PictureSize size;
            size.height = bytes[at + 5] << 8 | bytes[at + 6];
            size.width = bytes[at + 7] << 8 | bytes[at + 8];
            return size;
        }
        if (marker == 0xDA || segment < 2) // start of scan before any frame header
            return std::nullopt;
        at += 2 + segment;
    }
    return std::nullopt;
}

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

namespace {

// A number with a fixed count of decimals and a point, whatever the program's locale says: the
// window sets LC_NUMERIC from the user's, and printf would then write "29,97".
std::string Fixed(double value, int decimals)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, result.ptr);
}

} // namespace

std::string StateReport::Json() const
{
    std::string json = "{\"cameraPath\":" + JsonString(cameraPath);
    json += ",\"width\":" + std::to_string(size.width);
    json += ",\"height\":" + std::to_string(size.height);
    json += ",\"jpegQuality\":" + std::to_string(jpegQuality);
    json += ",\"picturesPerSecond\":" + Fixed(picturesPerSecond, 2);
    json += ",\"streamViewers\":" + std::to_string(streamViewers);
    json += ",\"connections\":" + std::to_string(connections);
    json += ",\"uptimeSeconds\":" + Fixed(uptimeSeconds, 1);
    json += std::string(",\"passwordRequired\":") + (passwordRequired ? "true" : "false");
    return json + "}\n";
}

} // namespace brightowl
