/*
 * Builds JPEGs of vivid's bar pattern with turbojpeg, both faithful and distorted, and checks that
 * CheckBarsJpeg passes only the upright picture at 640x480 in the expected colour mode. Each Case
 * holds a lambda that makes its picture only when the test runs, and the parameterised test
 * compares the emptiness of the returned fault with the case's expected outcome. A separate test
 * round-trips fourcc text and checks the grey-format test.
 */
#include "tests/vivid/BarCheck.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <linux/videodev2.h>

#include <array>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace brightowl::vivid {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

using Rgb = std::array<uint8_t, 3>;
constexpr std::array<Rgb, 8> kBars = {
    {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0}, {191, 0, 191}, {191, 0, 0}, {0, 0, 191}, {0, 0, 0}}};

// vivid's picture as the camera makes it: eight bars, text lines in the top left.
Rgb VividPixel(int x, int y, bool grey)
{
    // Each bar is 640/8 = 80 pixels wide, so x = 200 falls in bar 2, cyan.
    Rgb pixel = kBars[static_cast<size_t>(x / (kWidth / 8))];
    // A 4x4-pixel checkerboard in rows 8 to 39 over the left three eighths (x < 240) is the text
    // area; a cell is black where (y/4 + x/4) is even.
    if (y >= 8 && y < 40 && x < 3 * kWidth / 8 && (y / 4 + x / 4) % 2 == 0)
        pixel = {0, 0, 0};
    if (grey) {
        // BT.601 luma weights in thousandths, e.g. yellow (191,191,0) gives (299*191 +
        // 587*191)/1000 = 169.
        const auto luma = static_cast<uint8_t>((299 * pixel[0] + 587 * pixel[1] + 114 * pixel[2]) / 1000);
        pixel = {luma, luma, luma};
    }
    return pixel;
}

// Fills a tightly packed RGB buffer row by row from the pixel function, then compresses it with
// 4:2:0 chroma subsampling at quality 90.
std::vector<uint8_t> Encode(int width, int height, const std::function<Rgb(int, int)>& pixel)
{
    std::vector<uint8_t> rgb(3 * static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb p = pixel(x, y);
            std::copy(p.begin(), p.end(), rgb.begin() + 3 * (static_cast<std::ptrdiff_t>(y) * width + x));
        }
    }
    // The deleter is tjDestroy, so the handle is released on every return.
    std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitCompress(), tjDestroy);
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(handle.get(), rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0);
    // turbojpeg allocated the output, so it is copied into a vector and then freed with tjFree.
    std::vector<uint8_t> bytes(jpeg, jpeg + size);
    tjFree(jpeg);
    return bytes;
}

struct Case
{
    const char* name;
    std::function<std::vector<uint8_t>()> picture;
    Expect expect;
    // Whether CheckBarsJpeg must return an empty fault for this picture.
    bool passes;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class BarCheckTest : public testing::TestWithParam<Case>
{
};

TEST_P(BarCheckTest, JudgesThePicture)
{
    const std::string fault = CheckBarsJpeg(GetParam().picture(), kWidth, kHeight, GetParam().expect);
    // On a mismatch the fault text is shown, so a wrong rejection explains itself.
    EXPECT_EQ(fault.empty(), GetParam().passes) << fault;
}

const Case kCases[] = {
    {"upright", [] { return Encode(kWidth, kHeight, [](int x, int y) { return VividPixel(x, y, false); }); },
     Expect::Colour, true},
    {"grey", [] { return Encode(kWidth, kHeight, [](int x, int y) { return VividPixel(x, y, true); }); }, Expect::Grey,
     true},
    {"upside_down",
     [] { return Encode(kWidth, kHeight, [](int x, int y) { return VividPixel(x, kHeight - 1 - y, false); }); },
     Expect::Colour, false},
    {"mirrored",
     [] { return Encode(kWidth, kHeight, [](int x, int y) { return VividPixel(kWidth - 1 - x, y, false); }); },
     Expect::Colour, false},
    // Rows read with a stride 32 pixels short of the camera's: each row starts further right.
    {"sheared",
     [] { return Encode(kWidth, kHeight, [](int x, int y) { return VividPixel((x + 32 * y) % kWidth, y, false); }); },
     Expect::Colour, false},
    {"red_and_blue_swapped",
     [] {
         return Encode(kWidth, kHeight, [](int x, int y) {
             const Rgb p = VividPixel(x, y, false);
             return Rgb{p[2], p[1], p[0]};
         });
     },
     Expect::Colour, false},
    {"colour_where_grey_is_due",
     [] { return Encode(kWidth, kHeight, [](int x, int y) { return VividPixel(x, y, false); }); }, Expect::Grey, false},
    {"grey_where_colour_is_due",
     [] { return Encode(kWidth, kHeight, [](int x, int y) { return VividPixel(x, y, true); }); }, Expect::Colour,
     false},
    {"other_size", [] { return Encode(320, 240, [](int x, int y) { return VividPixel(2 * x, 2 * y, false); }); },
     Expect::Colour, false},
    {"not_a_jpeg", [] { return std::vector<uint8_t>(1000, 0x55); }, Expect::Colour, false},
};

// Test names come from Case::name, so each name must be unique and contain only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Pictures, BarCheckTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

TEST(FourccTest, TextAndBackAgain)
{
    EXPECT_EQ(FourccText(V4L2_PIX_FMT_YUYV), "YUYV");
    // The big-endian variant is written with a "-BE" suffix after the four characters, and the
    // next line parses that form back.
    EXPECT_EQ(FourccText(V4L2_PIX_FMT_Y16_BE), "Y16 -BE");
    EXPECT_EQ(FourccFromText("Y16 -BE"), V4L2_PIX_FMT_Y16_BE);
    EXPECT_EQ(FourccFromText("GREY"), V4L2_PIX_FMT_GREY);
    EXPECT_TRUE(IsGreyFormat(V4L2_PIX_FMT_GREY));
    EXPECT_FALSE(IsGreyFormat(V4L2_PIX_FMT_YUYV));
}

} // namespace
} // namespace brightowl::vivid
