/*
 * Checks a JPEG frame against the eight colour bars that vivid draws. It decodes the frame with
 * TurboJPEG into packed RGB, then averages a small patch in the middle of each bar, below the
 * text, and compares it with the expected 75% colour, or for grey output with its luma and
 * near-equal R, G and B. It then counts pixels that stand out from their bar in a top and a bottom
 * band to tell that the picture is upright. Helpers turn fourcc codes into text and back.
 */
#include "tests/vivid/BarCheck.h"

#include <turbojpeg.h>

#include <linux/videodev2.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

namespace brightowl::vivid {

namespace {

struct Rgb
{
    int r = 0;
    int g = 0;
    int b = 0;
};

constexpr int kLevel = 191; // 75% of 255
constexpr std::array<Rgb, 8> kBars = {{{kLevel, kLevel, kLevel},
                                       {kLevel, kLevel, 0},
                                       {0, kLevel, kLevel},
                                       {0, kLevel, 0},
                                       {kLevel, 0, kLevel},
                                       {kLevel, 0, 0},
                                       {0, 0, kLevel},
                                       {0, 0, 0}}};
constexpr std::array<const char*, 8> kBarNames = {"white",   "yellow", "cyan", "green",
                                                  "magenta", "red",    "blue", "black"};
// Limited-range YUV, chroma subsampling, Bayer demosaicing and JPEG all move a bar's centre a little.
constexpr int kColourTolerance = 48;
constexpr int kGreySpread = 16; // at most this far apart, R, G and B of a grey bar

struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    // Averages a size by size square from (x0, y0), clipped at the right and bottom edges, with
    // integer division. A square wholly past those edges has no pixels and gives zeros.
    Rgb Mean(int x0, int y0, int size) const
    {
        Rgb sum;
        int count = 0;
        for (int y = y0; y < y0 + size && y < height; ++y) {
            for (int x = x0; x < x0 + size && x < width; ++x) {
                const uint8_t* p =
                    &rgb[3 * (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x))];
                sum.r += p[0];
                sum.g += p[1];
                sum.b += p[2];
                ++count;
            }
        }
        if (count == 0)
            return sum;
        return {sum.r / count, sum.g / count, sum.b / count};
    }
};

// The header is read first to learn the size; a pitch of 0 means rows are packed at width times 3
// bytes. Returns false on empty input or any TurboJPEG failure, possibly with the size already
// written into picture.
bool Decode(const std::vector<uint8_t>& jpeg, Picture& picture)
{
    std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
    if (!handle || jpeg.empty())
        return false;
    auto* bytes = const_cast<unsigned char*>(jpeg.data());
    const auto size = static_cast<unsigned long>(jpeg.size());
    int subsampling = 0;
    int colourspace = 0;
    if (tjDecompressHeader3(handle.get(), bytes, size, &picture.width, &picture.height, &subsampling, &colourspace) !=
        0)
        return false;
    picture.rgb.resize(3 * static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
    return tjDecompress2(handle.get(), bytes, size, picture.rgb.data(), picture.width, 0, picture.height, TJPF_RGB,
                         0) == 0;
}

// BT.601 weights in thousandths, truncated: 75% yellow (191, 191, 0) gives 886 * 191 / 1000 = 169.
int Luma(const Rgb& c)
{
    return (299 * c.r + 587 * c.g + 114 * c.b) / 1000;
}

std::string Describe(const Rgb& c)
{
    // Appended piece by piece: a literal joined to a temporary string trips GCC 12's -Wrestrict
    // false positive in optimised builds.
    std::string text = "(";
    text.append(std::to_string(c.r)).append(",").append(std::to_string(c.g)).append(",");
    text.append(std::to_string(c.b)).append(")");
    return text;
}

// The share of sampled pixels in a band that stand out from their bar's colour: vivid's text.
int MarkedPixels(const Picture& picture, int y0, int y1, int barWidth)
{
    // Only the first three bars (white, yellow, cyan) are scanned. A 2-pixel margin at each bar
    // edge skips blurred borders. A pixel counts when its summed channel difference from the bar's
    // 5 by 5 reference exceeds 120. The result is a count, not a share.
    int marked = 0;
    for (int y = y0; y < y1; ++y) {
        for (int bar = 0; bar < 3; ++bar) {
            const Rgb reference = picture.Mean(bar * barWidth + barWidth / 2 - 2, picture.height * 3 / 4, 5);
            for (int x = bar * barWidth + 2; x < (bar + 1) * barWidth - 2; ++x) {
                const Rgb p = picture.Mean(x, y, 1);
                if (std::abs(p.r - reference.r) + std::abs(p.g - reference.g) + std::abs(p.b - reference.b) > 120)
                    ++marked;
            }
        }
    }
    return marked;
}

} // namespace

// Returns an empty string when the frame passes, otherwise text for the first failing stage. Every
// wrong bar is reported, joined by "; ".
std::string CheckBarsJpeg(const std::vector<uint8_t>& jpeg, int width, int height, Expect expect)
{
    Picture picture;
    if (!Decode(jpeg, picture))
        return "not a decodable JPEG (" + std::to_string(jpeg.size()) + " bytes)";
    if (picture.width != width || picture.height != height)
        return "size " + std::to_string(picture.width) + "x" + std::to_string(picture.height) + ", not " +
               std::to_string(width) + "x" + std::to_string(height);
    // Truncates: 640 wide gives 80, so bar 2's patch covers x 196 to 204 and, at height 480, y 360
    // to 368.
    const int barWidth = width / 8;
    std::string faults;
    // Below the text, in the middle of each bar.
    for (size_t i = 0; i < kBars.size(); ++i) {
        const int size = 9;
        const Rgb seen = picture.Mean(static_cast<int>(i) * barWidth + barWidth / 2 - size / 2, height * 3 / 4, size);
        const Rgb& want = kBars[i];
        bool ok = true;
        if (expect == Expect::Colour) {
            ok = std::abs(seen.r - want.r) <= kColourTolerance && std::abs(seen.g - want.g) <= kColourTolerance &&
                 std::abs(seen.b - want.b) <= kColourTolerance;
        } else {
            // Grey output turns each bar into its luma, so only neutrality and brightness are
            // compared.
            const int spread = std::max({seen.r, seen.g, seen.b}) - std::min({seen.r, seen.g, seen.b});
            ok = spread <= kGreySpread && std::abs(Luma(seen) - Luma(want)) <= kColourTolerance;
        }
        if (!ok)
            faults += std::string(faults.empty() ? "" : "; ") + kBarNames[i] + " bar is " + Describe(seen);
    }
    if (!faults.empty())
        return faults;
    // Upright: vivid writes its text lines at the top; the bottom rows are plain bars.
    const int band = height / 8;
    const int top = MarkedPixels(picture, 0, band, barWidth);
    const int bottom = MarkedPixels(picture, height - band, height, barWidth);
    // Upright needs at least 50 marked pixels at the top and at most a tenth of that at the
    // bottom: a top count of 400 allows 40 at the bottom.
    if (top < 50 || bottom > top / 10)
        return "the text is not at the top (marked pixels: top " + std::to_string(top) + ", bottom " +
               std::to_string(bottom) + ")";
    return {};
}

// True only for the listed luminance-only fourccs.
bool IsGreyFormat(uint32_t fourcc)
{
    switch (fourcc) {
    case V4L2_PIX_FMT_GREY:
    case V4L2_PIX_FMT_Y4:
    case V4L2_PIX_FMT_Y6:
    case V4L2_PIX_FMT_Y10:
    case V4L2_PIX_FMT_Y12:
    case V4L2_PIX_FMT_Y14:
    case V4L2_PIX_FMT_Y16:
    case V4L2_PIX_FMT_Y16_BE:
    case V4L2_PIX_FMT_Y10BPACK:
    case V4L2_PIX_FMT_Y10P:
        return true;
    default:
        return false;
    }
}

// Bit 31 marks big-endian: it is masked off before the four bytes are read low byte first, then
// shown as a "-BE" suffix. Bytes other than a space or '0' to 'z' print as '?', so
// V4L2_PIX_FMT_YUYV gives "YUYV".
std::string FourccText(uint32_t fourcc)
{
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<char>(((fourcc & ~(1u << 31)) >> (8 * i)) & 0xFFu);
        text += c == ' ' || (c >= '0' && c <= 'z') ? c : '?';
    }
    if ((fourcc & (1u << 31)) != 0)
        text += "-BE";
    return text;
}

// Short text is padded with spaces, so "Y16" gives the code for "Y16 ". Anything after four
// characters other than exactly "-BE" is ignored.
uint32_t FourccFromText(const std::string& text)
{
    uint32_t fourcc = 0;
    for (size_t i = 0; i < 4; ++i)
        fourcc |= static_cast<uint32_t>(static_cast<unsigned char>(i < text.size() ? text[i] : ' ')) << (8 * i);
    if (text.size() > 4 && text.substr(4) == "-BE")
        fourcc |= 1u << 31;
    return fourcc;
}

} // namespace brightowl::vivid
