/*
 * Tests the passing on of camera JPEGs. ScanJpeg reports whether a JPEG is whole, whether it has
 * Huffman tables, where its first scan starts and where the picture ends. PassThroughJpeg copies a
 * whole picture into a caller's buffer up to that end, and puts the standard DHT segment before
 * the first scan when the picture has no tables. Anything refused yields a size below zero, which
 * the local helper turns into an empty vector. Source pictures come from libjpeg-turbo in the
 * simulated camera's colours, and SimulatedV4l2Device strips their tables to stand for cameras
 * that send none.
 */
#include "capture/JpegPassthrough.h"
#include "tests/capture/JpegTestUtil.h"
#include "tests/support/SimulatedV4l2Device.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <functional>
#include <ostream>
#include <vector>

namespace brightowl {
namespace {

using test::SimulatedV4l2Device;
using Bytes = std::vector<uint8_t>;

// A picture as libjpeg-turbo writes it (with the standard Huffman tables), of the simulated camera's
// four quadrants.
Bytes CameraJpeg(int width = 64, int height = 48, int subsampling = TJSAMP_422)
{
    // Packed RGB, 3 bytes a pixel with no row padding.
    Bytes rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto colour =
                SimulatedV4l2Device::KnownColour(static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                                 static_cast<uint32_t>(width), static_cast<uint32_t>(height));
            uint8_t* pixel = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
            pixel[0] = colour.r;
            pixel[1] = colour.g;
            pixel[2] = colour.b;
        }
    }
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // A pitch of 0 lets TurboJPEG use width * 3. Quality is 80, and flags 0 means top-down rows.
    // The return value is not checked.
    tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, subsampling, 80, 0);
    Bytes bytes(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return bytes;
}

// Passes a picture through a buffer of the given capacity (1 MiB by default). It returns the bytes
// written, or an empty vector when PassThroughJpeg returns a negative size.
Bytes PassThrough(const Bytes& jpeg, int32_t capacity = 1 << 20)
{
    Bytes out(static_cast<size_t>(capacity));
    const int32_t size = PassThroughJpeg(jpeg.data(), jpeg.size(), out.data(), capacity);
    out.resize(size < 0 ? 0 : static_cast<size_t>(size));
    return size < 0 ? Bytes{} : out;
}

// The offset of the first scan, used to place the inserted tables and to pick cut points for
// broken pictures.
size_t FirstScan(const Bytes& jpeg)
{
    return ScanJpeg(jpeg.data(), jpeg.size()).firstScan;
}

TEST(JpegPassthrough, PictureWithItsOwnTablesPassesByteForByte)
{
    const Bytes jpeg = CameraJpeg();
    const JpegScan scan = ScanJpeg(jpeg.data(), jpeg.size());
    EXPECT_TRUE(scan.whole);
    EXPECT_TRUE(scan.hasHuffmanTables);
    // libjpeg-turbo's output ends at its end-of-image marker, so the scan's end is the whole
    // buffer.
    EXPECT_EQ(scan.end, jpeg.size());
    EXPECT_EQ(PassThrough(jpeg), jpeg);
}

TEST(JpegPassthrough, PictureWithoutTablesGetsTheStandardOnesBeforeItsFirstScan)
{
    const Bytes original = CameraJpeg(64, 48, TJSAMP_420);
    const Bytes bare = SimulatedV4l2Device::WithoutHuffmanTables(original);
    ASSERT_LT(bare.size(), original.size());
    ASSERT_FALSE(ScanJpeg(bare.data(), bare.size()).hasHuffmanTables);

    const Bytes served = PassThrough(bare);
    // The output grows by exactly one standard Huffman segment.
    ASSERT_EQ(served.size(), bare.size() + StandardHuffmanSegmentSize());
    // The camera's bytes, unchanged, around one inserted DHT segment.
    const size_t sos = FirstScan(bare);
    EXPECT_TRUE(std::equal(bare.begin(), bare.begin() + static_cast<ptrdiff_t>(sos), served.begin()));
    // 0xFF 0xC4 is the DHT marker, placed where the scan used to start. The scan itself follows,
    // shifted by the segment's size.
    EXPECT_EQ(served[sos], 0xFF);
    EXPECT_EQ(served[sos + 1], 0xC4);
    EXPECT_TRUE(std::equal(bare.begin() + static_cast<ptrdiff_t>(sos), bare.end(),
                           served.begin() + static_cast<ptrdiff_t>(sos + StandardHuffmanSegmentSize())));
    // libjpeg-turbo encoded with the standard tables: the picture decodes exactly as it was.
    const test::DecodedJpeg expected = test::DecodeJpeg(original);
    const test::DecodedJpeg decoded = test::DecodeJpeg(served);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.width, 64);
    EXPECT_EQ(decoded.height, 48);
    EXPECT_EQ(decoded.rgb, expected.rgb);
}

TEST(JpegPassthrough, PaddingAfterTheEndOfImageIsLeftOut)
{
    const Bytes jpeg = CameraJpeg();
    Bytes padded = jpeg;
    // 300 zero bytes after the end-of-image marker. The output must stop at scan.end.
    padded.insert(padded.end(), 300, 0x00);
    EXPECT_EQ(PassThrough(padded), jpeg);
}

TEST(JpegPassthrough, PictureLargerThanTheCapacityIsRefused)
{
    const Bytes bare = SimulatedV4l2Device::WithoutHuffmanTables(CameraJpeg());
    // The capacity needed is the bare picture plus the inserted segment. One byte less is refused
    // outright, not truncated.
    const auto exact = static_cast<int32_t>(bare.size() + StandardHuffmanSegmentSize());
    EXPECT_EQ(PassThrough(bare, exact).size(), static_cast<size_t>(exact));
    EXPECT_TRUE(PassThrough(bare, exact - 1).empty());
}

struct BrokenCase
{
    const char* name;
    // Takes its own copy of the source and returns a damaged version of it.
    std::function<Bytes(Bytes)> breakIt;
};

void PrintTo(const BrokenCase& c, std::ostream* out)
{
    *out << c.name;
}

class BrokenJpeg : public testing::TestWithParam<BrokenCase>
{
};

TEST_P(BrokenJpeg, IsNotWholeAndIsNotPassedOn)
{
    // Every break is tried on both a picture with tables and one without, since the two go through
    // different copy paths.
    for (const Bytes& source : {CameraJpeg(), SimulatedV4l2Device::WithoutHuffmanTables(CameraJpeg())}) {
        const Bytes broken = GetParam().breakIt(source);
        EXPECT_FALSE(ScanJpeg(broken.data(), broken.size()).whole);
        EXPECT_TRUE(PassThrough(broken).empty());
    }
}

// std::min keeps a cut point past the end from growing the picture.
Bytes Cut(Bytes jpeg, size_t keep)
{
    jpeg.resize(std::min(keep, jpeg.size()));
    return jpeg;
}

// Each case damages the picture differently. Cases remove the start or end marker, cut through the
// scan data, the headers or the scan header, end right after the headers, or give the first
// segment a length past the data.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenJpeg,
    testing::Values(BrokenCase{"Empty", [](Bytes) { return Bytes{}; }},
                    BrokenCase{"NoStartOfImage", [](Bytes j) { return Bytes(j.begin() + 2, j.end()); }},
                    BrokenCase{"NoEndOfImage", [](Bytes j) { return Cut(j, j.size() - 2); }},
                    BrokenCase{"HalfOfTheScan", [](Bytes j) { return Cut(j, (FirstScan(j) + j.size()) / 2); }},
                    BrokenCase{"CutInTheHeaders", [](Bytes j) { return Cut(j, FirstScan(j) / 2); }},
                    BrokenCase{"CutInTheScanHeader", [](Bytes j) { return Cut(j, FirstScan(j) + 5); }},
                    BrokenCase{"HeadersOnly",
                               [](Bytes j) {
                                   // Everything before the scan, followed directly by an
                                   // end-of-image marker (0xFF 0xD9), so the picture has markers
                                   // but no scan.
                                   Bytes h = Cut(j, FirstScan(j));
                                   h.push_back(0xFF);
                                   h.push_back(0xD9);
                                   return h;
                               }},
                    BrokenCase{"SegmentLongerThanThePicture",
                               [](Bytes j) {
                                   // Offsets 0 and 1 hold the start-of-image marker and 2 and 3
                                   // the first segment's marker. A length of 0xFFF0 (65520) then
                                   // overruns the 1024 bytes kept.
                                   j[4] = 0xFF; // the first segment's length
                                   j[5] = 0xF0;
                                   return Cut(j, 0x400);
                               }}),
    [](const testing::TestParamInfo<BrokenCase>& param) { return param.param.name; });

} // namespace
} // namespace brightowl
