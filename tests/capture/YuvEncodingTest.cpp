/*
 * Checks the encoder that makes JPEGs straight from YUV camera frames, with no 24-bit picture in
 * between. A synthetic scene is converted to YCbCr and laid out as a camera of a given packed,
 * semi-planar or planar format delivers it. The direct JPEG is compared by PSNR with one made by
 * converting the same frame through libv4lconvert and the RGB encoder. Further tests cover a short
 * frame, a capacity below the encoder's worst case, and reuse of a picture already decoded for the
 * preview.
 */
#include "capture/FrameEncoder.h"
#include "capture/JpegEncoder.h"
#include "capture/V4lConvertDecompressor.h"
#include "tests/capture/JpegTestUtil.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

namespace brightowl {
namespace {

using Bytes = std::vector<uint8_t>;

struct Ycc
{
    uint8_t y, cb, cr;
};

// Rounds to the nearest integer and limits it to 0 to 255.
uint8_t Clamp(double v)
{
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// A scene with what cameras see: smooth gradients of hue and light, and hard-edged shapes.
Ycc ScenePixel(int x, int y, int width, int height)
{
    double r = 255.0 * x / width;
    double g = 255.0 * y / height;
    double b = 128 + 100 * std::sin(x * 0.05) * std::cos(y * 0.04);
    if ((x / 40 + y / 40) % 5 == 0) {
        r = 230;
        g = 40;
        b = 60;
    }
    if (x > width / 2 && x < width / 2 + 60 && y > height / 3 && y < height / 3 + 50)
        r = g = b = 245;
    return {Clamp(0.299 * r + 0.587 * g + 0.114 * b), Clamp(128 - 0.168736 * r - 0.331264 * g + 0.5 * b),
            Clamp(128 + 0.5 * r - 0.418688 * g - 0.081312 * b)};
}

// The scene as a camera of the given format delivers it, rows padded to stride bytes.
Bytes CameraFrame(uint32_t fourcc, int width, int height, int stride)
{
    const auto at = [&](int x, int y) { return ScenePixel(x, y, width, height); };
    const auto h = static_cast<size_t>(height);
    const auto s = static_cast<size_t>(stride);
    if (fourcc == V4L2_PIX_FMT_YUYV || fourcc == V4L2_PIX_FMT_UYVY) {
        Bytes frame(s * h, 0xEE);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; x += 2) {
                // Width must be even, as each step writes one pixel pair.
                const Ycc a = at(x, y), b = at(x + 1, y);
                uint8_t* p = &frame[s * static_cast<size_t>(y) + 2 * static_cast<size_t>(x)];
                // The pair shares one chroma sample, their mean rounded up on halves: Cb values
                // 100 and 103 give 102.
                const auto cb = static_cast<uint8_t>((a.cb + b.cb + 1) / 2);
                const auto cr = static_cast<uint8_t>((a.cr + b.cr + 1) / 2);
                if (fourcc == V4L2_PIX_FMT_YUYV) {
                    p[0] = a.y, p[1] = cb, p[2] = b.y, p[3] = cr;
                } else {
                    p[0] = cb, p[1] = a.y, p[2] = cr, p[3] = b.y;
                }
            }
        }
        return frame;
    }
    // 4:2:0: the luma, then the chroma of each 2 x 2 block.
    const bool semiPlanar = fourcc == V4L2_PIX_FMT_NV12 || fourcc == V4L2_PIX_FMT_NV21;
    // The luma is height rows of stride bytes; the 4:2:0 chroma adds half that again, in either
    // layout.
    Bytes frame(s * h + s * h / 2, 0xEE);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            frame[s * static_cast<size_t>(y) + static_cast<size_t>(x)] = at(x, y).y;
    }
    uint8_t* chroma = frame.data() + s * h;
    for (int y = 0; y < height / 2; ++y) {
        for (int x = 0; x < width / 2; ++x) {
            int cb = 0, cr = 0;
            for (const auto& [dx, dy] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}}) {
                const Ycc p = at(2 * x + dx, 2 * y + dy);
                cb += p.cb;
                cr += p.cr;
            }
            // Mean of the four samples, rounded up on halves.
            const auto cbByte = static_cast<uint8_t>((cb + 2) / 4);
            const auto crByte = static_cast<uint8_t>((cr + 2) / 4);
            const auto ux = static_cast<size_t>(x), uy = static_cast<size_t>(y);
            if (semiPlanar) {
                const bool crFirst = fourcc == V4L2_PIX_FMT_NV21;
                // Semi-planar chroma is one plane of height / 2 rows at the full stride, with Cb
                // and Cr interleaved and NV21 putting Cr first.
                chroma[s * uy + 2 * ux] = crFirst ? crByte : cbByte;
                chroma[s * uy + 2 * ux + 1] = crFirst ? cbByte : crByte;
            } else {
                const bool crFirst = fourcc == V4L2_PIX_FMT_YVU420;
                uint8_t* first = chroma;
                // Planar chroma is two planes, each height / 2 rows at half the stride, so each
                // takes s x h / 4 bytes; YVU420 puts Cr in the first.
                uint8_t* second = chroma + s * h / 4;
                (crFirst ? second : first)[s / 2 * uy + ux] = cbByte;
                (crFirst ? first : second)[s / 2 * uy + ux] = crByte;
            }
        }
    }
    return frame;
}

// Expects both pictures to hold the same number of samples. Identical pictures give 99 instead of
// dividing by zero; an MSE of 6.5 gives 10 log10(65025 / 6.5), about 40 dB.
double Psnr(const test::DecodedJpeg& a, const test::DecodedJpeg& b)
{
    double squares = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        const double d = static_cast<double>(a.rgb[i]) - static_cast<double>(b.rgb[i]);
        squares += d * d;
    }
    const double mse = squares / static_cast<double>(a.rgb.size());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// One camera layout: its format, bytes added after each row, and the JPEG quality to encode at.
struct LayoutCase
{
    const char* name;
    uint32_t fourcc;
    int rowPadding;
    int quality;
};

void PrintTo(const LayoutCase& c, std::ostream* out)
{
    *out << c.name;
}

class YuvEncoding : public testing::TestWithParam<LayoutCase>
{
};

// The same frame through today's path (libv4lconvert to 24-bit BGR, then the libjpeg encoder) and
// through its YUV planes: the two pictures differ by no more than JPEG's own loss.
TEST_P(YuvEncoding, MatchesThePictureEncodedThroughRgb)
{
    const LayoutCase& layout = GetParam();
    constexpr int kWidth = 320, kHeight = 240;
    const bool packed = layout.fourcc == V4L2_PIX_FMT_YUYV || layout.fourcc == V4L2_PIX_FMT_UYVY;
    // Packed YUV rows take 2 bytes a pixel and 4:2:0 luma rows 1, before padding: 640 or 320 bytes
    // at this width.
    const int stride = (packed ? 2 * kWidth : kWidth) + layout.rowPadding;
    const Bytes bytes = CameraFrame(layout.fourcc, kWidth, kHeight, stride);
    Frame frame{layout.fourcc,
                kWidth,
                kHeight,
                static_cast<uint32_t>(stride),
                0,
                bytes.data(),
                static_cast<uint32_t>(bytes.size())};
    // Four bytes a pixel is the output room given to both encoders.
    const int32_t capacity = kWidth * kHeight * 4;

    FrameEncoder encoder;
    // Its callback returns no picture; `Decoded()` afterwards shows whether the encoder ever asked
    // for one.
    PictureSource undecoded([] { return PictureView{}; });
    Bytes direct(static_cast<size_t>(capacity));
    const FrameEncoder::Result yuv = encoder.Encode(frame, undecoded, direct.data(), capacity, layout.quality);
    ASSERT_EQ(yuv.outcome, FrameEncoder::Outcome::Encoded);
    EXPECT_FALSE(undecoded.Decoded()) << "no 24-bit picture was made";
    direct.resize(static_cast<size_t>(yuv.jpeg.size));

    // libv4lconvert has no RGB path for NV21: the same samples as NV12 (its chroma pairs swapped) take it.
    uint32_t reference = layout.fourcc;
    if (!V4lConvertConverts(reference) && reference == V4L2_PIX_FMT_NV21)
        reference = V4L2_PIX_FMT_NV12;
    if (!V4lConvertConverts(reference))
        GTEST_SKIP() << "this libv4lconvert has no RGB path for the format to compare with";
    // Rebuilt in the reference format, so an NV21 case is compared with the same scene laid out as
    // NV12.
    const Bytes referenceBytes = CameraFrame(reference, kWidth, kHeight, stride);
    auto decompressor =
        CreateV4lConvertDecompressor(FrameFormat{reference, kWidth, kHeight, static_cast<uint32_t>(stride)});
    ASSERT_NE(decompressor, nullptr);
    Bytes throughRgb(static_cast<size_t>(capacity));
    const JpegResult rgb =
        EncodeJpegPicture(decompressor->Decompress(referenceBytes.data(), static_cast<uint32_t>(referenceBytes.size())),
                          throughRgb.data(), capacity, layout.quality);
    ASSERT_GT(rgb.size, 0);
    throughRgb.resize(static_cast<size_t>(rgb.size));

    const test::DecodedJpeg a = test::DecodeJpeg(direct);
    const test::DecodedJpeg b = test::DecodeJpeg(throughRgb);
    ASSERT_TRUE(a.ok);
    ASSERT_TRUE(b.ok);
    ASSERT_EQ(a.width, kWidth);
    ASSERT_EQ(a.height, kHeight);
    // The direct path must keep 4:2:0 chroma subsampling.
    EXPECT_EQ(a.subsampling, TJSAMP_420);
    // At least 40 dB means an MSE of about 6.5 or less per sample.
    EXPECT_GE(Psnr(a, b), 40.0);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, YuvEncoding,
    testing::Values(LayoutCase{"Yuyv", V4L2_PIX_FMT_YUYV, 0, 35}, LayoutCase{"YuyvQuality90", V4L2_PIX_FMT_YUYV, 0, 90},
                    LayoutCase{"YuyvPadded", V4L2_PIX_FMT_YUYV, 64, 35}, LayoutCase{"Uyvy", V4L2_PIX_FMT_UYVY, 0, 35},
                    LayoutCase{"Nv12", V4L2_PIX_FMT_NV12, 0, 35}, LayoutCase{"Nv12Padded", V4L2_PIX_FMT_NV12, 32, 90},
                    LayoutCase{"Nv21", V4L2_PIX_FMT_NV21, 0, 35}, LayoutCase{"Yu12", V4L2_PIX_FMT_YUV420, 0, 35},
                    LayoutCase{"Yu12Quality90", V4L2_PIX_FMT_YUV420, 0, 90},
                    LayoutCase{"Yv12", V4L2_PIX_FMT_YVU420, 0, 35}),
    [](const testing::TestParamInfo<LayoutCase>& param) { return param.param.name; });

TEST(YuvEncoding, FrameShorterThanItsFormatIsUndecodableAndNothingIsWritten)
{
    // A 64 x 48 YUYV frame at 128 bytes a row, then one byte removed.
    Bytes bytes = CameraFrame(V4L2_PIX_FMT_YUYV, 64, 48, 128);
    bytes.resize(bytes.size() - 1);
    Frame frame{V4L2_PIX_FMT_YUYV, 64, 48, 128, 0, bytes.data(), static_cast<uint32_t>(bytes.size())};
    FrameEncoder encoder;
    PictureSource undecoded([] { return PictureView{}; });
    Bytes out(64 * 48 * 4, 0x5A);
    EXPECT_EQ(encoder.Encode(frame, undecoded, out.data(), 64 * 48 * 4, 35).outcome,
              FrameEncoder::Outcome::Undecodable);
    // Every output byte still holds its 0x5A fill, so the encoder wrote nothing.
    EXPECT_EQ(std::count(out.begin(), out.end(), 0x5A), static_cast<ptrdiff_t>(out.size()));
}

TEST(YuvEncoding, SmallPictureWhoseWorstCaseExceedsTheCapacityStillFitsByWayOfTheSpill)
{
    // 16 x 16 at four bytes a pixel: 1024 bytes, less than TurboJPEG's worst case for it.
    const Bytes bytes = CameraFrame(V4L2_PIX_FMT_YUYV, 16, 16, 32);
    Frame frame{V4L2_PIX_FMT_YUYV, 16, 16, 32, 0, bytes.data(), static_cast<uint32_t>(bytes.size())};
    FrameEncoder encoder;
    PictureSource undecoded([] { return PictureView{}; });
    // Sixteen guard bytes past the stated capacity of 1024 must stay 0x5A.
    Bytes out(16 * 16 * 4 + 16, 0x5A);
    const FrameEncoder::Result result = encoder.Encode(frame, undecoded, out.data(), 16 * 16 * 4, 0);
    ASSERT_EQ(result.outcome, FrameEncoder::Outcome::Encoded) << "quality 0 fits";
    EXPECT_TRUE(test::DecodeJpeg(out.data(), static_cast<size_t>(result.jpeg.size)).ok);
    EXPECT_EQ(std::count(out.end() - 16, out.end(), 0x5A), 16) << "nothing past the capacity";
    // With only 64 bytes of capacity, encoding must fail, and the result names the stage where it
    // stopped.
    const FrameEncoder::Result tooSmall = encoder.Encode(frame, undecoded, out.data(), 64, 35);
    EXPECT_EQ(tooSmall.outcome, FrameEncoder::Outcome::Failed);
    EXPECT_EQ(tooSmall.jpeg.failedStage, 1);
}

TEST(YuvEncoding, PictureAlreadyDecodedForThePreviewIsEncodedFromIt)
{
    const Bytes bytes = CameraFrame(V4L2_PIX_FMT_YUYV, 64, 48, 128);
    Frame frame{V4L2_PIX_FMT_YUYV, 64, 48, 128, 0, bytes.data(), static_cast<uint32_t>(bytes.size())};
    test::TwoTonePicture red(64, 48);
    int decodes = 0;
    // Counts how often the picture is produced, to show that the encoder reuses it.
    PictureSource decoded([&] {
        ++decodes;
        return PictureView::OfBitmap(red.header, red.rows.data());
    });
    decoded.Picture(); // the preview asked first
    FrameEncoder encoder;
    Bytes out(64 * 48 * 4);
    const FrameEncoder::Result result = encoder.Encode(frame, decoded, out.data(), 64 * 48 * 4, 90);
    ASSERT_EQ(result.outcome, FrameEncoder::Outcome::Encoded);
    // The preview's call was the only one: the encoder took the picture already made.
    EXPECT_EQ(decodes, 1);
    const test::DecodedJpeg picture = test::DecodeJpeg(out.data(), static_cast<size_t>(result.jpeg.size));
    EXPECT_TRUE(test::IsRed(picture.Pixel(32, 2))) << "the two-tone picture, not the scene";
}

} // namespace
} // namespace brightowl
