/*
 * Checks the converter that turns camera frames into 24-bit pictures through libv4lconvert. Each
 * format case builds a frame from the shared test pattern, decodes it, and compares it with the
 * pattern's own 24-bit render by mean absolute byte difference. Other suites check which formats
 * the converter accepts against what the library reports, and that driver row padding changes
 * nothing in the picture. The last tests cover frames that are short or broken, formats with no
 * size, and odd widths. Every decompressor is built for one fixed `FrameFormat` before any
 * `Decompress` call.
 */
#include "capture/V4lConvertDecompressor.h"
#include "capture/TestPatternRenderer.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <cstring>
#include <linux/videodev2.h>
#include <ostream>
#include <random>
#include <string>

namespace brightowl {
namespace {

// Width and height of every frame built here except the odd-width case; frame and plane sizes
// below are derived from them.
constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;

// The camera's format at the tests' size, rows packed unless a stride is given.
FrameFormat Input(uint32_t fourcc, uint32_t bytesPerLine = 0)
{
    // A `bytesPerLine` of 0 is passed through unchanged and stands for packed rows, e.g. 640 bytes
    // for YUYV at this width.
    return {fourcc, kWidth, kHeight, bytesPerLine};
}

// The reference picture's rows: 24-bit BGR, bottom row first, padded to 4 bytes.
BitmapInfoHeader ReferenceHeader()
{
    // Only width, height and bit depth are set; at 320 pixels a 24-bit row is 960 bytes, already a
    // multiple of 4, so no padding is needed.
    BitmapInfoHeader header;
    header.biWidth = kWidth;
    header.biHeight = kHeight;
    header.biBitCount = 24;
    return header;
}

// The test pattern's 24-bit frame is the reference picture: bottom row first.
std::vector<uint8_t> Render(uint32_t fourcc)
{
    // Always renders frame 77 of the colour bars with the same time text, so repeated renders of
    // one format give identical bytes and can be compared.
    TestPatternRenderer renderer;
    std::vector<uint8_t> frame;
    renderer.Render({fourcc, {kWidth, kHeight}, {1, 30}}, 77, TestPattern::ColourBars, 0, "12:34:56", frame);
    return frame;
}

// The frame's rows in the other order (top row first), as V4L2 devices send packed RGB.
std::vector<uint8_t> FlipRows(const std::vector<uint8_t>& frame, size_t stride)
{
    std::vector<uint8_t> flipped(frame.size());
    // Assumes the frame size is a whole number of rows; a trailing partial row is left as zeros in
    // the copy.
    const size_t rows = frame.size() / stride;
    for (size_t y = 0; y < rows; ++y)
        std::memcpy(flipped.data() + y * stride, frame.data() + (rows - 1 - y) * stride, stride);
    return flipped;
}

// One camera format and how close its decoded picture must come to the reference.
struct FormatCase
{
    const char* name;
    uint32_t fourcc;
    // Mean absolute difference per byte against the 24-bit reference; libv4lconvert turns YUV into
    // RGB with coarse integer factors (2 for blue, 1.5 for red), a few levels off BT.601.
    double tolerance;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}

// Builds the frame a camera of the case's format would send, all derived from the same rendered
// pattern; an unknown format gives an empty frame.
std::vector<uint8_t> FrameIn(const FormatCase& c)
{
    // `bgr` holds the render's rows in the opposite order; the packed RGB cases below flip it once
    // more before rearranging its bytes.
    const std::vector<uint8_t> bgr = FlipRows(Render(kFourCcBgr24), 3 * kWidth); // bottom row first
    const size_t stride = 3 * kWidth;
    switch (c.fourcc) {
    case V4L2_PIX_FMT_YUYV:
        return Render(kFourCcYuyv);
    case V4L2_PIX_FMT_UYVY: {
        // UYVY is YUYV with the bytes of each pair swapped: Y0 U Y1 V becomes U Y0 V Y1.
        std::vector<uint8_t> frame = Render(kFourCcYuyv);
        for (size_t i = 0; i + 1 < frame.size(); i += 2)
            std::swap(frame[i], frame[i + 1]);
        return frame;
    }
    case V4L2_PIX_FMT_BGR24:
        return FlipRows(bgr, stride);
    case V4L2_PIX_FMT_RGB24: {
        std::vector<uint8_t> frame = FlipRows(bgr, stride);
        // Swapping the first and third byte of each pixel turns BGR into RGB.
        for (size_t i = 0; i + 2 < frame.size(); i += 3)
            std::swap(frame[i], frame[i + 2]);
        return frame;
    }
    case V4L2_PIX_FMT_RGB565: {
        std::vector<uint8_t> frame;
        const std::vector<uint8_t> topDown = FlipRows(bgr, stride);
        for (size_t i = 0; i + 2 < topDown.size(); i += 3) {
            const uint8_t b = topDown[i], g = topDown[i + 1], r = topDown[i + 2];
            // Packs 5 bits of red, 6 of green and 5 of blue, written low byte first: pure red
            // (255, 0, 0) gives 0xF800, stored as 0x00 then 0xF8.
            const auto value = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
            frame.push_back(static_cast<uint8_t>(value & 0xFF));
            frame.push_back(static_cast<uint8_t>(value >> 8));
        }
        return frame;
    }
    case V4L2_PIX_FMT_XBGR32: {
        std::vector<uint8_t> frame;
        const std::vector<uint8_t> topDown = FlipRows(bgr, stride);
        for (size_t i = 0; i + 2 < topDown.size(); i += 3)
            frame.insert(frame.end(), {topDown[i], topDown[i + 1], topDown[i + 2], 0});
        return frame;
    }
    case V4L2_PIX_FMT_MJPEG: {
        tjhandle handle = tjInitCompress();
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        // Compresses at quality 95 with 4:2:2 chroma, and the bottom-up flag makes TurboJPEG read
        // `bgr`'s rows in reverse order.
        tjCompress2(handle, bgr.data(), kWidth, 0, kHeight, TJPF_BGR, &jpeg, &size, TJSAMP_422, 95, TJFLAG_BOTTOMUP);
        std::vector<uint8_t> frame(jpeg, jpeg + size);
        tjFree(jpeg);
        tjDestroy(handle);
        return frame;
    }
    default:
        return {};
    }
}

class DecompressFormatTest : public testing::TestWithParam<FormatCase>
{
};

// Every camera format comes out as the same upright picture as the reference.
TEST_P(DecompressFormatTest, DecodesToTheReferencePicture)
{
    const FormatCase& c = GetParam();
    // The decompressor is made for the case's format at 320 x 240 with packed rows.
    auto decompressor = CreateV4lConvertDecompressor(Input(c.fourcc));
    ASSERT_NE(decompressor, nullptr);
    const std::vector<uint8_t> frame = FrameIn(c);
    const PictureView picture = decompressor->Decompress(frame.data(), static_cast<uint32_t>(frame.size()));
    ASSERT_FALSE(picture.Empty());
    EXPECT_EQ(picture.width, static_cast<int32_t>(kWidth));
    EXPECT_EQ(picture.height, static_cast<int32_t>(kHeight));

    // The same render as the reference, viewed through a bitmap header so that `Row(y)` walks it
    // in the same order as the decoded picture.
    const std::vector<uint8_t> reference = FlipRows(Render(kFourCcBgr24), 3 * kWidth);
    const PictureView upright = PictureView::OfBitmap(ReferenceHeader(), reference.data());
    double difference = 0;
    for (int32_t y = 0; y < picture.height; ++y) {
        for (size_t i = 0; i < 3 * kWidth; ++i)
            difference += std::abs(int{picture.Row(y)[i]} - int{upright.Row(y)[i]});
    }
    // The total is divided by every compared byte, 3 x 320 x 240 = 230400, to give the mean per
    // byte.
    EXPECT_LE(difference / (3.0 * kWidth * kHeight), c.tolerance);
}

// Lossless 24- and 32-bit cases must match exactly; YUV cases get the widest tolerance for the
// library's colour factors, and RGB565 and MJPEG allow their own loss.
INSTANTIATE_TEST_SUITE_P(Formats, DecompressFormatTest,
                         testing::Values(FormatCase{"yuyv", V4L2_PIX_FMT_YUYV, 8.0},
                                         FormatCase{"uyvy", V4L2_PIX_FMT_UYVY, 8.0},
                                         FormatCase{"bgr24TopDown", V4L2_PIX_FMT_BGR24, 0.0},
                                         FormatCase{"rgb24TopDown", V4L2_PIX_FMT_RGB24, 0.0},
                                         FormatCase{"rgb565TopDown", V4L2_PIX_FMT_RGB565, 4.0},
                                         FormatCase{"xbgr32TopDown", V4L2_PIX_FMT_XBGR32, 0.0},
                                         FormatCase{"mjpeg", V4L2_PIX_FMT_MJPEG, 4.0}),
                         [](const testing::TestParamInfo<FormatCase>& param) { return std::string(param.param.name); });

// A format and whether libv4lconvert is expected to convert it.
struct ConvertsCase
{
    const char* name;
    uint32_t fourcc;
    bool converts;
};

void PrintTo(const ConvertsCase& c, std::ostream* os)
{
    *os << c.name;
}

class V4lConvertConvertsTest : public testing::TestWithParam<ConvertsCase>
{
};

// The library is asked, not a list of our own: Bayer, 16- and 32-bit RGB beside the usual ones.
TEST_P(V4lConvertConvertsTest, AnswersAsTheLibraryConverts)
{
    EXPECT_EQ(V4lConvertConverts(GetParam().fourcc), GetParam().converts);
    // The second query must give the same answer as the first.
    EXPECT_EQ(V4lConvertConverts(GetParam().fourcc), GetParam().converts) << "asked twice";
    // The factory must agree with `V4lConvertConverts`, returning a decompressor exactly when the
    // format converts.
    EXPECT_EQ(CreateV4lConvertDecompressor(Input(GetParam().fourcc)) != nullptr, GetParam().converts);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, V4lConvertConvertsTest,
    testing::Values(ConvertsCase{"yuyv", V4L2_PIX_FMT_YUYV, true}, ConvertsCase{"mjpeg", V4L2_PIX_FMT_MJPEG, true},
                    ConvertsCase{"nv12", V4L2_PIX_FMT_NV12, true}, ConvertsCase{"rgb565", V4L2_PIX_FMT_RGB565, true},
                    ConvertsCase{"xbgr32", V4L2_PIX_FMT_XBGR32, true},
                    ConvertsCase{"bayerBggr8", V4L2_PIX_FMT_SBGGR8, true},
                    ConvertsCase{"grey", V4L2_PIX_FMT_GREY, true},
                    ConvertsCase{"rgb565BigEndian", V4L2_PIX_FMT_RGB565X, false},
                    ConvertsCase{"vyuy", V4L2_PIX_FMT_VYUY, false},
                    ConvertsCase{"unknown", FourCc('X', 'X', 'X', 'X'), false}, ConvertsCase{"noFormat", 0, false},
                    ConvertsCase{"hsv24", V4L2_PIX_FMT_HSV24, false}, ConvertsCase{"hsv32", V4L2_PIX_FMT_HSV32, false}),
    [](const testing::TestParamInfo<ConvertsCase>& param) { return std::string(param.param.name); });

// A raw format and how its planes follow each other: the luma plane, then chroma planes with their
// rows and widths divided as the format says and strides derived from the luma stride.
struct PaddedCase
{
    const char* name;
    uint32_t fourcc;
    uint32_t bytesPerPixel; // of the first plane
    struct Chroma
    {
        // Chroma plane count and how rows, row bytes and stride shrink against the luma plane; {0,
        // 1, 1, 1} means a single-plane format.
        uint32_t planes, rowDivisor, widthDivisor, strideDivisor;
    } chroma;
};

void PrintTo(const PaddedCase& c, std::ostream* os)
{
    *os << c.name;
}

// The frame's bytes with each row followed by padding bytes (stride given for the first plane).
std::vector<uint8_t> Lay(const PaddedCase& c, const std::vector<uint8_t>& packed, uint32_t stride)
{
    std::vector<uint8_t> frame;
    size_t at = 0;
    auto plane = [&](uint32_t rows, uint32_t rowBytes, uint32_t planeStride) {
        for (uint32_t y = 0; y < rows; ++y, at += rowBytes) {
            frame.insert(frame.end(), packed.begin() + static_cast<std::ptrdiff_t>(at),
                         packed.begin() + static_cast<std::ptrdiff_t>(at + rowBytes));
            // Needs `planeStride` at least `rowBytes`; a smaller stride would wrap the unsigned
            // count.
            frame.insert(frame.end(), planeStride - rowBytes, 0xEE);
        }
    };
    plane(kHeight, kWidth * c.bytesPerPixel, stride);
    for (uint32_t i = 0; i < c.chroma.planes; ++i)
        plane(kHeight / c.chroma.rowDivisor, kWidth / c.chroma.widthDivisor, stride / c.chroma.strideDivisor);
    return frame;
}

class PaddedRowsTest : public testing::TestWithParam<PaddedCase>
{
};

// Rows padded by the driver (bytesperline larger than the pixels need) give the same picture as packed
// rows: not sheared, and the padding never shows.
TEST_P(PaddedRowsTest, GiveTheSamePictureAsPackedRows)
{
    const PaddedCase& c = GetParam();
    const uint32_t packedStride = kWidth * c.bytesPerPixel;
    const uint32_t paddedStride = packedStride + 64;
    // Laying out an all-zero buffer at packed stride only to learn the packed frame's size; the
    // random bytes then fill exactly that many.
    std::vector<uint8_t> pixels(Lay(c, std::vector<uint8_t>(8 * kWidth * kHeight), packedStride).size());
    // A fixed seed makes the random pixels the same on every run.
    std::mt19937 random(7);
    for (uint8_t& byte : pixels)
        byte = static_cast<uint8_t>(random());

    auto packed = CreateV4lConvertDecompressor(Input(c.fourcc));
    auto padded = CreateV4lConvertDecompressor(Input(c.fourcc, paddedStride));
    ASSERT_NE(packed, nullptr);
    ASSERT_NE(padded, nullptr);
    const std::vector<uint8_t> packedFrame = Lay(c, pixels, packedStride);
    const std::vector<uint8_t> paddedFrame = Lay(c, pixels, paddedStride);
    const PictureView expected = packed->Decompress(packedFrame.data(), static_cast<uint32_t>(packedFrame.size()));
    // Copied before the second decode, as the two pictures are compared byte for byte afterwards.
    const std::vector<uint8_t> expectedRows(expected.top, expected.top + 3 * kWidth * kHeight);
    const PictureView picture = padded->Decompress(paddedFrame.data(), static_cast<uint32_t>(paddedFrame.size()));
    ASSERT_FALSE(expected.Empty());
    ASSERT_FALSE(picture.Empty());
    ASSERT_EQ(picture.stride, expected.stride);
    EXPECT_EQ(std::memcmp(picture.top, expectedRows.data(), expectedRows.size()), 0);

    // A frame as long as packed rows would be is short once rows are padded.
    EXPECT_TRUE(padded->Decompress(paddedFrame.data(), static_cast<uint32_t>(packedFrame.size())).Empty());
}

// The chroma fields follow each format's plane layout: NV12 has one interleaved plane of half the
// rows at full stride, and YUV420 two planes halved in rows, width and stride.
INSTANTIATE_TEST_SUITE_P(Formats, PaddedRowsTest,
                         testing::Values(PaddedCase{"yuyv", V4L2_PIX_FMT_YUYV, 2, {0, 1, 1, 1}},
                                         PaddedCase{"rgb565", V4L2_PIX_FMT_RGB565, 2, {0, 1, 1, 1}},
                                         PaddedCase{"bgr24", V4L2_PIX_FMT_BGR24, 3, {0, 1, 1, 1}},
                                         PaddedCase{"xbgr32", V4L2_PIX_FMT_XBGR32, 4, {0, 1, 1, 1}},
                                         PaddedCase{"grey", V4L2_PIX_FMT_GREY, 1, {0, 1, 1, 1}},
                                         PaddedCase{"bayerBggr8", V4L2_PIX_FMT_SBGGR8, 1, {0, 1, 1, 1}},
                                         PaddedCase{"bayerBggr10", V4L2_PIX_FMT_SBGGR10, 2, {0, 1, 1, 1}},
                                         PaddedCase{"rgb32", V4L2_PIX_FMT_RGB32, 4, {0, 1, 1, 1}},
                                         PaddedCase{"nv61", V4L2_PIX_FMT_NV61, 1, {1, 1, 1, 1}},
                                         PaddedCase{"yuv420", V4L2_PIX_FMT_YUV420, 1, {2, 2, 2, 2}},
                                         PaddedCase{"nv12", V4L2_PIX_FMT_NV12, 1, {1, 2, 1, 1}},
                                         PaddedCase{"nv16", V4L2_PIX_FMT_NV16, 1, {1, 1, 1, 1}}),
                         [](const testing::TestParamInfo<PaddedCase>& param) { return std::string(param.param.name); });

TEST(V4lConvertDecompressor, NoneForTwentyFourBitRowsOrFormatsItDoesNotKnow)
{
    // A fourcc of 0 and an unknown fourcc both give no decompressor.
    EXPECT_EQ(CreateV4lConvertDecompressor(Input(0)), nullptr);
    EXPECT_EQ(CreateV4lConvertDecompressor(Input(FourCc('X', 'X', 'X', 'X'))), nullptr);
    EXPECT_EQ(CreateV4lConvertDecompressor(FrameFormat{V4L2_PIX_FMT_YUYV, 0, 0, 0}), nullptr) << "no size";
}

TEST(V4lConvertDecompressor, AShortOrBrokenFrameGivesNoPicture)
{
    auto yuyv = CreateV4lConvertDecompressor(Input(V4L2_PIX_FMT_YUYV));
    ASSERT_NE(yuyv, nullptr);
    // One YUYV pixel pair short of a full 320 x 240 frame.
    std::vector<uint8_t> shortFrame(2 * kWidth * kHeight - 2, 0x80);
    shortFrame.shrink_to_fit();
    EXPECT_TRUE(yuyv->Decompress(shortFrame.data(), static_cast<uint32_t>(shortFrame.size())).Empty());
    EXPECT_TRUE(yuyv->Decompress(nullptr, 0).Empty());

    auto mjpeg = CreateV4lConvertDecompressor(Input(V4L2_PIX_FMT_MJPEG));
    ASSERT_NE(mjpeg, nullptr);
    std::vector<uint8_t> garbage(5000, 0x42);
    // A frame of repeated bytes that does not decode as JPEG gives no picture.
    EXPECT_TRUE(mjpeg->Decompress(garbage.data(), static_cast<uint32_t>(garbage.size())).Empty());
}

TEST(V4lConvertDecompressor, OddWidthsComeOutTopRowFirstAsConverted)
{
    auto decompressor = CreateV4lConvertDecompressor(FrameFormat{V4L2_PIX_FMT_RGB24, 5, 3, 0});
    ASSERT_NE(decompressor, nullptr);
    // 5 x 3 pixels of RGB24 with packed 15-byte rows.
    std::vector<uint8_t> frame(5 * 3 * 3);
    for (size_t row = 0; row < 3; ++row)
        for (size_t i = 0; i < 15; ++i)
            frame[row * 15 + i] = static_cast<uint8_t>(10 * row + 1); // top row 1, then 11, 21
    const PictureView picture = decompressor->Decompress(frame.data(), static_cast<uint32_t>(frame.size()));
    ASSERT_FALSE(picture.Empty());
    EXPECT_EQ(picture.width, 5);
    EXPECT_EQ(picture.height, 3);
    // The output rows may be padded, so only a lower bound on stride is checked.
    EXPECT_GE(picture.stride, 15);
    for (int32_t y = 0; y < 3; ++y) {
        for (size_t i = 0; i < 15; ++i)
            ASSERT_EQ(picture.Row(y)[i], 10 * y + 1) << "row " << y << " byte " << i;
    }
}

} // namespace
} // namespace brightowl
