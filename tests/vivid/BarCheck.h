#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brightowl::vivid {

// What a decoded picture must show: vivid's default test pattern, eight vertical 75% colour bars
// (white, yellow, cyan, green, magenta, red, blue, black) with its text lines at the top left.
enum class Expect
{
    Colour,
    Grey // a luma-only format: the bars' grey levels, falling from left to right
};

// Checks one JPEG picture; empty when it shows the bars upright at the given size, else why not.
std::string CheckBarsJpeg(const std::vector<uint8_t>& jpeg, int width, int height, Expect expect);

// True for the formats that carry luma only.
bool IsGreyFormat(uint32_t fourcc);

// "YUYV" for a fourcc.
std::string FourccText(uint32_t fourcc);
uint32_t FourccFromText(const std::string& text);

} // namespace brightowl::vivid
