/*
 * Tests the encoder that turns a 24-bit bitmap, or a view of rows read through a stride, into a
 * JPEG written into a caller's buffer of fixed capacity. Each test builds a two-tone picture, red
 * in the top rows and blue in the bottom rows, encodes it, and decodes the output to check its
 * size, row order and colours. JpegResult carries the size, which is -1 on failure, and
 * failedStage. The tests expect stage 0 for a picture rejected before encoding and stage 1 for
 * output that cannot be written. The quality test compares the bytes against TurboJPEG called
 * directly with matching settings.
 */
#include "capture/JpegEncoder.h"
#include "tests/capture/JpegTestUtil.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace brightowl {
namespace {

using test::DecodeJpeg;
using test::IsBlue;
using test::IsRed;
using test::TwoTonePicture;

// One row-padding case. Rows of 24-bit pixels are padded to a multiple of 4 bytes: width 1 is 3
// bytes plus 1 pad, width 3 is 9 plus 3 (12), width 160 is 480 with no pad, and width 161 is 483
// plus 1 (484).
struct PadCase
{
    const char* name;
    int32_t width;
    int32_t padBytes;
};

// gtest calls PrintTo to describe a parameter in failure messages, so a failing case shows its
// name and width.
void PrintTo(const PadCase& c, std::ostream* os)
{
    *os << c.name << " (width " << c.width << ")";
}

class PadBytesTest : public testing::TestWithParam<PadCase>
{
};

// The pad bytes filling each row are skipped: the pads hold 0xEE and must not show in the picture.
TEST_P(PadBytesTest, RowsArePaddedToFourBytesAndThePadIsNeverEncoded)
{
    const PadCase& c = GetParam();
    EXPECT_EQ(RowPadBytes24(c.width), c.padBytes);
    // The stride is the pixel bytes plus the pad, e.g. width 2: 3*2 + 2 = 8.
    EXPECT_EQ(RowStride24(c.width), 3 * c.width + c.padBytes);

    TwoTonePicture picture(c.width, 16);
    std::vector<uint8_t> out(64 * 1024);
    const JpegResult result =
        EncodeJpegPicture(picture.header, picture.rows.data(), out.data(), static_cast<int32_t>(out.size()), 90);
    ASSERT_GT(result.size, 0);
    const auto decoded = DecodeJpeg(out.data(), static_cast<size_t>(result.size));
    ASSERT_TRUE(decoded.ok);
    ASSERT_EQ(decoded.width, c.width);
    // Every column of the first and last row is checked, so a pad byte read as a pixel would show
    // at a row's end.
    for (int x = 0; x < c.width; ++x) {
        EXPECT_TRUE(IsRed(decoded.Pixel(x, 0))) << "x " << x;
        EXPECT_TRUE(IsBlue(decoded.Pixel(x, 15))) << "x " << x;
    }
}

// The last argument names each instance after PadCase::name, so each case is reported by its name.
INSTANTIATE_TEST_SUITE_P(Widths, PadBytesTest,
                         testing::Values(PadCase{"one", 1, 1}, PadCase{"two", 2, 2}, PadCase{"three", 3, 3},
                                         PadCase{"four", 4, 0}, PadCase{"hundredSixty", 160, 0},
                                         PadCase{"hundredSixtyOne", 161, 1}),
                         [](const testing::TestParamInfo<PadCase>& param) { return std::string(param.param.name); });

// One size case; bottomUp chooses the row order of the source bitmap.
struct SizeCase
{
    const char* name;
    int32_t width;
    int32_t height;
    bool bottomUp;
};

void PrintTo(const SizeCase& c, std::ostream* os)
{
    *os << c.name << " " << c.width << "x" << c.height << (c.bottomUp ? " bottom-up" : " top-down");
}

class EncodeSizeTest : public testing::TestWithParam<SizeCase>
{
};

// Upright, three components, 2x2 chroma subsampling, for every row order and awkward size.
TEST_P(EncodeSizeTest, WritesAnUprightYcbcr420Jpeg)
{
    const SizeCase& c = GetParam();
    TwoTonePicture picture(c.width, c.height, c.bottomUp);
    std::vector<uint8_t> out(64 * 1024);
    const JpegResult result =
        EncodeJpegPicture(picture.header, picture.rows.data(), out.data(), static_cast<int32_t>(out.size()), 90);
    ASSERT_GT(result.size, 0);
    const auto decoded = DecodeJpeg(out.data(), static_cast<size_t>(result.size));
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.width, c.width);
    EXPECT_EQ(decoded.height, c.height);
    EXPECT_EQ(decoded.subsampling, TJSAMP_420);
    EXPECT_EQ(decoded.colorspace, TJCS_YCbCr);
    // Below four rows the red and blue halves are one row each or absent, and 4:2:0 chroma spans
    // two rows, so colours are only checked from four rows up.
    if (c.height >= 4) {
        EXPECT_TRUE(IsRed(decoded.Pixel(c.width / 2, 0)));
        EXPECT_TRUE(IsBlue(decoded.Pixel(c.width / 2, c.height - 1)));
    }
}

// The odd sizes (1, 17, 33, 641) are not multiples of the 16x16 block that 4:2:0 encodes in, so
// the encoder must handle partial blocks.
INSTANTIATE_TEST_SUITE_P(Sizes, EncodeSizeTest,
                         testing::Values(SizeCase{"onePixel", 1, 1, true}, SizeCase{"twoByTwo", 2, 2, true},
                                         SizeCase{"seventeen", 17, 17, true}, SizeCase{"oddWidth", 33, 8, true},
                                         SizeCase{"oddTopDown", 17, 17, false}, SizeCase{"wide", 641, 5, true},
                                         SizeCase{"topDown", 64, 48, false}),
                         [](const testing::TestParamInfo<SizeCase>& param) { return std::string(param.param.name); });

// The decoder hands over packed top-down rows (3 bytes a pixel, no padding): read as they lie, row by
// row through the stride, so a width whose rows are not a multiple of 4 bytes is not sheared.
TEST(EncodeJpegPicture, ReadsAPictureThroughItsStride)
{
    // Width 33 gives 99 bytes a row, which a bitmap pads to 100; width 64 gives 192, which needs
    // no pad.
    for (const int32_t width : {33, 64}) {
        const int32_t height = 16;
        const TwoTonePicture source(width, height, false);
        std::vector<uint8_t> packed;
        for (int32_t y = 0; y < height; ++y) {
            // The source rows are found through the padded bitmap stride, and only their 3 * width
            // pixel bytes are copied, so packed holds rows with no gaps.
            const uint8_t* row = source.rows.data() + static_cast<size_t>(RowStride24(width)) * static_cast<size_t>(y);
            packed.insert(packed.end(), row, row + 3 * width);
        }
        // The stride is the packed row length, 3 * width, not RowStride24.
        const PictureView picture{packed.data(), width, height, 3 * width, 0};
        std::vector<uint8_t> out(64 * 1024);
        const JpegResult result = EncodeJpegPicture(picture, out.data(), static_cast<int32_t>(out.size()), 90);
        ASSERT_GT(result.size, 0);
        const auto decoded = DecodeJpeg(out.data(), static_cast<size_t>(result.size));
        ASSERT_TRUE(decoded.ok);
        for (int x = 0; x < width; x += 8) {
            EXPECT_TRUE(IsRed(decoded.Pixel(x, 0))) << "width " << width << " x " << x;
            EXPECT_TRUE(IsBlue(decoded.Pixel(x, height - 1))) << "width " << width << " x " << x;
        }

        // A stride shorter than the pixels of a row, or no rows at all, is not a picture.
        const PictureView overlapping{packed.data(), width, height, 3 * width - 1, 0};
        // A stride one byte short of a row's pixels would make rows overlap, so the picture is
        // rejected before encoding, at stage 0.
        EXPECT_EQ(EncodeJpegPicture(overlapping, out.data(), static_cast<int32_t>(out.size()), 90).failedStage, 0);
        // A default PictureView, with no data and no rows, is also rejected at stage 0.
        EXPECT_EQ(EncodeJpegPicture(PictureView{}, out.data(), static_cast<int32_t>(out.size()), 90).failedStage, 0);
    }
}

// The same settings as libjpeg-turbo's own TurboJPEG front end: identical bytes at every quality,
// which shows the quality reaches the library unchanged, 0 and 100 included.
TEST(EncodeJpegPicture, MatchesTurboJpegByteForByteAtEveryQuality)
{
    TwoTonePicture picture(48, 40);
    tjhandle handle = tjInitCompress();
    ASSERT_NE(handle, nullptr);
    for (int quality : {0, 1, 35, 90, 100}) {
        std::vector<uint8_t> ours(64 * 1024);
        const JpegResult result = EncodeJpegPicture(picture.header, picture.rows.data(), ours.data(),
                                                    static_cast<int32_t>(ours.size()), quality);
        ASSERT_GT(result.size, 0);
        // tjCompress2 allocates the output when the pointer is null, and tjFree releases it at the
        // end of each round.
        unsigned char* theirs = nullptr;
        unsigned long theirSize = 0;
        // This uses the same input with pitch RowStride24(48) = 144, BGR, 4:2:0 and bottom-up
        // rows. TurboJPEG is given 1 in place of 0, so quality 0 is expected to give TurboJPEG's
        // quality-1 bytes.
        ASSERT_EQ(tjCompress2(handle, picture.rows.data(), 48, RowStride24(48), 40, TJPF_BGR, &theirs, &theirSize,
                              TJSAMP_420, quality == 0 ? 1 : quality, TJFLAG_BOTTOMUP),
                  0);
        // Only the first result.size bytes of the 64 KiB buffer are the JPEG.
        EXPECT_EQ(std::vector<uint8_t>(ours.begin(), ours.begin() + result.size),
                  std::vector<uint8_t>(theirs, theirs + theirSize))
            << "quality " << quality;
        tjFree(theirs);
    }
    tjDestroy(handle);
}

// The capacity is a hard limit: a JPEG that does not fit fails the write stage and not one byte is
// written past the capacity (AddressSanitizer would also catch an overrun of the exact-size buffer).
TEST(EncodeJpegPicture, AJpegLargerThanTheCapacityFailsWithoutWritingPastIt)
{
    // The capacity is 4 bytes a pixel: 4 for 1x1, 16 for 2x2, 1156 for 17x17, 60 for 3x5. Each
    // case must either fail at stage 1 or fit.
    for (const auto& [w, h] : {std::pair{1, 1}, {2, 2}, {17, 17}, {3, 5}}) {
        TwoTonePicture picture(w, h);
        const int32_t capacity = w * h * 4;
        // 1024 guard bytes of 0xA5 follow the capacity. Any byte written past the limit would
        // change one of them.
        std::vector<uint8_t> guarded(static_cast<size_t>(capacity) + 1024, 0xA5);
        const JpegResult result = EncodeJpegPicture(picture.header, picture.rows.data(), guarded.data(), capacity, 90);
        if (result.size < 0) {
            EXPECT_EQ(result.failedStage, 1) << w << "x" << h;
        } else {
            EXPECT_LE(result.size, capacity);
        }
        for (size_t i = static_cast<size_t>(capacity); i < guarded.size(); ++i)
            ASSERT_EQ(guarded[i], 0xA5) << w << "x" << h << " byte " << i;
        // The exact-size heap buffer has no slack, so AddressSanitizer reports any write past it.
        // The result itself is not checked.
        auto exact = std::make_unique<uint8_t[]>(static_cast<size_t>(capacity));
        EncodeJpegPicture(picture.header, picture.rows.data(), exact.get(), capacity, 90);
    }
    TwoTonePicture tiny(2, 2);
    uint8_t out[16];
    // 16 bytes at quality 35 is expected to fail with size -1.
    EXPECT_EQ(EncodeJpegPicture(tiny.header, tiny.rows.data(), out, sizeof out, 35).size, -1);
}

TEST(EncodeJpegPicture, AJpegThatFitsExactlySucceeds)
{
    TwoTonePicture picture(64, 48);
    std::vector<uint8_t> out(64 * 1024);
    // The first encode, into a large buffer, measures the JPEG's size at quality 50.
    const JpegResult roomy =
        EncodeJpegPicture(picture.header, picture.rows.data(), out.data(), static_cast<int32_t>(out.size()), 50);
    ASSERT_GT(roomy.size, 0);
    std::vector<uint8_t> exact(static_cast<size_t>(roomy.size));
    // The same picture at the same quality gives the same size. A capacity of exactly that size
    // succeeds, and one byte less fails.
    EXPECT_EQ(EncodeJpegPicture(picture.header, picture.rows.data(), exact.data(), roomy.size, 50).size, roomy.size);
    EXPECT_EQ(EncodeJpegPicture(picture.header, picture.rows.data(), exact.data(), roomy.size - 1, 50).size, -1);
}

TEST(EncodeJpegPicture, RejectsPicturesItCannotRead)
{
    TwoTonePicture picture(8, 8);
    std::vector<uint8_t> out(4096);
    const auto capacity = static_cast<int32_t>(out.size());
    // Each header differs from a valid one in a single field: zero width, zero height, or 16 bits
    // a pixel.
    BitmapInfoHeader noWidth = picture.header;
    noWidth.biWidth = 0;
    BitmapInfoHeader noHeight = picture.header;
    noHeight.biHeight = 0;
    BitmapInfoHeader sixteenBits = picture.header;
    sixteenBits.biBitCount = 16;
    for (const BitmapInfoHeader& header : {noWidth, noHeight, sixteenBits}) {
        const JpegResult result = EncodeJpegPicture(header, picture.rows.data(), out.data(), capacity, 50);
        EXPECT_EQ(result.size, -1);
        EXPECT_EQ(result.failedStage, 0);
    }
    // Null rows only fail. The null output buffer at the next line fails at stage 1, the write
    // stage, not as a rejected picture.
    EXPECT_EQ(EncodeJpegPicture(picture.header, nullptr, out.data(), capacity, 50).size, -1);
    EXPECT_EQ(EncodeJpegPicture(picture.header, picture.rows.data(), nullptr, capacity, 50).failedStage, 1);
}

} // namespace
} // namespace brightowl
