// The capture path's choices side by side, on cameras replayed from memory (no device, no copy
// from a kernel buffer): process CPU per picture published, and pictures per second.
//   1. Motion-JPEG 1280x720 at 30 fps (bench/ReplayDriver.h, pictures without Huffman tables as
//      UVC cameras send them): passthrough against decode and re-encode.
//   2. YUYV 1280x720 at 30 fps, preview off: encoding from the YUV planes against through RGB.
//   3. YUYV 3840x2160 offered at 60 fps, preview off: two encoders against one.
//   4. The preview on against off: YUYV 1280x720 at 30 fps, and YUYV 3840x2160 with two encoders.
// Usage: bench_capture [seconds per setting] [sections]   (default 5 seconds, sections 1234)
#include "bench/BenchUtil.h"
#include "bench/CopyingPreview.h"
#include "bench/HeadlessServices.h"
#include "bench/ReplayDriver.h"
#include "capture/CaptureDevice.h"
#include "capture/SystemDriverCatalog.h"

#include <linux/videodev2.h>
#include <turbojpeg.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace brightowl;
using Bytes = std::vector<uint8_t>;

namespace {

// Passed to CreateCaptureWindow for every setting, so every encoder works at the same quality.
constexpr int kQuality = 35; // the program's default

// What a camera sees: smooth light and hue, some texture, and sensor noise (which JPEG pays for).
void ScenePixel(int x, int y, int width, int height, std::minstd_rand& noise, uint8_t rgb[3])
{
    // noise() % 9 minus 4 gives an offset from -4 to 4, the same on all three channels of the
    // pixel.
    const double n = static_cast<double>(noise() % 9) - 4;
    // Red ramps left to right from 30 to about 234 (255 × 0.8 + 30) and green top to bottom from
    // 40 to about 218. Blue waves between 40 and 200 around 120.
    const double r = 255.0 * x / width * 0.8 + 30 + n;
    const double g = 255.0 * y / height * 0.7 + 40 + n;
    const double b = 120 + 80 * std::sin(x * 0.03) * std::cos(y * 0.02) + n;
    for (int c = 0; c < 3; ++c) {
        const double v = c == 0 ? r : (c == 1 ? g : b);
        rgb[c] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}

// Width must be even: each step writes two pixels, the second at x + 1.
Bytes SceneYuyv(int width, int height, unsigned seed)
{
    std::minstd_rand noise(seed);
    Bytes frame(static_cast<size_t>(width) * static_cast<size_t>(height) * 2);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; x += 2) {
            uint8_t a[3], b[3];
            ScenePixel(x, y, width, height, noise, a);
            ScenePixel(x + 1, y, width, height, noise, b);
            const auto luma = [](const uint8_t* p) { return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]; };
            // The pair's two pixels share one U and one V, taken from their averaged colour, as
            // 4:2:2 YUYV stores them; each pixel keeps its own Y.
            const double r = (a[0] + b[0]) / 2.0, g = (a[1] + b[1]) / 2.0, bl = (a[2] + b[2]) / 2.0;
            // Byte offset of the pair: two bytes per pixel with x even, so the four bytes are Y0,
            // U, Y1, V.
            uint8_t* p = &frame[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 2];
            p[0] = static_cast<uint8_t>(luma(a));
            p[1] = static_cast<uint8_t>(128 - 0.168736 * r - 0.331264 * g + 0.5 * bl);
            p[2] = static_cast<uint8_t>(luma(b));
            p[3] = static_cast<uint8_t>(128 + 0.5 * r - 0.418688 * g - 0.081312 * bl);
        }
    }
    return frame;
}

// A UVC camera's Motion-JPEG picture: 4:2:2, its Huffman tables left out.
Bytes SceneMjpeg(int width, int height, unsigned seed)
{
    std::minstd_rand noise(seed);
    Bytes rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ScenePixel(x, y, width, height, noise,
                       &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3]);
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // Pitch 0 lets TurboJPEG take rows of width × 3 bytes; it allocates the output, which tjFree
    // releases below.
    tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_422, 85, 0);
    Bytes bytes;
    // The segments before the first scan without the DHTs, then the rest.
    size_t pos = 2;
    bytes.assign(jpeg, jpeg + 2);
    // Walks the marker segments up to the start of scan (0xFF 0xDA). Each segment's two-byte
    // big-endian length counts itself but not the marker, hence 2 + length; for example, length
    // 0x0043 spans 69 bytes.
    while (pos + 4 <= size && jpeg[pos] == 0xFF && jpeg[pos + 1] != 0xDA) {
        const size_t length = (size_t{jpeg[pos + 2]} << 8) | jpeg[pos + 3];
        // Every segment except a Huffman table (0xC4) is kept.
        if (jpeg[pos + 1] != 0xC4)
            bytes.insert(bytes.end(), jpeg + pos, jpeg + pos + 2 + length);
        pos += 2 + length;
    }
    // The scan header, the entropy-coded data and the end marker follow unchanged.
    bytes.insert(bytes.end(), jpeg + pos, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return bytes;
}

struct Figures
{
    double picturesPerSecond = 0;
    double cpuMsPerPicture = 0;
};

// Callers give these in field order {passthrough, yuv, parallel, preview}; {false, true, true,
// false} is re-encoding from the YUV planes with two encoders and no preview.
struct Setting
{
    bool passthrough = false;
    bool yuv = true;
    bool parallel = true;
    bool preview = false;
};

Figures Measure(std::function<std::unique_ptr<CaptureDriver>()> make, const Setting& setting, double seconds)
{
    bench::CopyingPreview sink;
    // A catalog whose only entry, "Replay", builds its driver through make.
    const SystemDriverCatalog catalog([make] { return std::vector<DriverEntry>{{"Replay", "1", make}}; });
    bench::NoDialogs dialogs;
    CaptureDevice device(catalog, dialogs);
    // The sink goes in before StartPreview below; with the preview off, no sink is set and
    // StartPreview is not called.
    if (setting.preview)
        device.Session().SetPreviewSink(&sink);
    device.CreateCaptureWindow(nullptr, 0, kQuality);
    device.SetPassthrough(setting.passthrough);
    device.Session().SetYuvEncoding(setting.yuv);
    device.Session().SetParallelEncoding(setting.parallel);
    if (setting.preview)
        device.StartPreview();
    device.StartStreaming();
    std::this_thread::sleep_for(std::chrono::milliseconds(700)); // warm up
    // Pictures are counted by the newest published picture's sequence number, read before and
    // after the window, so the 700 ms warm-up is left out of both the count and the CPU time.
    const uint64_t pictures0 = device.Slot().Newest().sequence;
    const double cpu0 = bench::ProcessCpuSeconds();
    const double t0 = bench::NowSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const uint64_t pictures = device.Slot().Newest().sequence - pictures0;
    const double cpu = bench::ProcessCpuSeconds() - cpu0;
    // The rate uses the measured wall time, which can run a little past the requested seconds.
    const double elapsed = bench::NowSeconds() - t0;
    device.ShutdownCapture();
    Figures figures;
    figures.picturesPerSecond = static_cast<double>(pictures) / elapsed;
    // A window with no picture gives 0 instead of a division by zero.
    figures.cpuMsPerPicture = pictures > 0 ? 1000 * cpu / static_cast<double>(pictures) : 0;
    return figures;
}

void Row(const char* name, const Figures& f)
{
    std::printf("  %-44s %8.1f pictures/s %9.3f ms CPU/picture\n", name, f.picturesPerSecond, f.cpuMsPerPicture);
}

} // namespace

int main(int argc, char** argv)
{
    // atof reads a non-number as 0 seconds.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const std::string sections = argc > 2 ? argv[2] : "1234";
    // A section runs when its digit appears anywhere in the second argument; for example, "31"
    // runs section 1, then section 3.
    const auto wanted = [&](char section) { return sections.find(section) != std::string::npos; };

    std::vector<Bytes> mjpeg, yuyv720, yuyv2160;
    // Four pictures per stream, from seeds 1 to 4, all made before any measurement. One 3840x2160
    // YUYV picture is 3840 × 2160 × 2 = 16,588,800 bytes.
    for (unsigned seed = 1; seed <= 4; ++seed) {
        mjpeg.push_back(SceneMjpeg(1280, 720, seed));
        yuyv720.push_back(SceneYuyv(1280, 720, seed));
        yuyv2160.push_back(SceneYuyv(3840, 2160, seed));
    }
    // The factories capture the pictures by reference and build a new replay driver at each call.
    const auto replayMjpeg = [&] { return std::make_unique<bench::ReplayDriver>(mjpeg, 30); };
    const auto yuyv720At30 = [&] {
        return std::make_unique<bench::ReplayDriver>(V4L2_PIX_FMT_YUYV, 1280, 720, yuyv720, 30);
    };
    const auto yuyv2160At60 = [&] {
        return std::make_unique<bench::ReplayDriver>(V4L2_PIX_FMT_YUYV, 3840, 2160, yuyv2160, 60);
    };

    if (wanted('1')) {
        std::printf("1. Motion-JPEG 1280x720, 30 fps, %zu-byte pictures without Huffman tables\n", mjpeg[0].size());
        const Figures reencode = Measure(replayMjpeg, {false, true, true, false}, seconds);
        const Figures passthrough = Measure(replayMjpeg, {true, true, true, false}, seconds);
        Row("decode and re-encode", reencode);
        Row("passthrough", passthrough);
        std::printf("  passthrough / re-encode CPU per picture: %.3f (target <= 0.05)\n\n",
                    passthrough.cpuMsPerPicture / reencode.cpuMsPerPicture);
    }

    // The YUV 1280x720 figures and the two-encoder 3840x2160 figures serve as rows of section 2 or
    // 3 and as section 4's preview-off baseline, so each is measured only once.
    Figures yuv, two;
    if (wanted('2') || wanted('4'))
        yuv = Measure(yuyv720At30, {false, true, true, false}, seconds);
    if (wanted('3') || wanted('4'))
        two = Measure(yuyv2160At60, {false, true, true, false}, seconds);
    if (wanted('2')) {
        std::printf("2. YUYV 1280x720, 30 fps, preview off\n");
        const Figures rgb = Measure(yuyv720At30, {false, false, true, false}, seconds);
        Row("through 24-bit RGB (as before)", rgb);
        Row("from the YUV planes", yuv);
        std::printf("  YUV / RGB CPU per picture: %.3f (target <= 0.6)\n\n", yuv.cpuMsPerPicture / rgb.cpuMsPerPicture);
    }
    if (wanted('3')) {

        std::printf("3. YUYV 3840x2160 offered at 60 fps, preview off\n");
        // Parallel encoding off, with everything else as in the two-encoder run measured above.
        const Figures one = Measure(yuyv2160At60, {false, true, false, false}, seconds);
        Row("one encoder (the capture thread)", one);
        Row("two encoders", two);
        std::printf("  two / one pictures per second: %.2f (target >= 1.6)\n\n",
                    two.picturesPerSecond / one.picturesPerSecond);
    }
    // Section 4 is the last one; without it, the run ends here.
    if (!wanted('4'))
        return 0;

    std::printf("4. Preview on against off\n");
    const Figures on720 = Measure(yuyv720At30, {false, true, true, true}, seconds);
    Row("YUYV 1280x720 30 fps, preview off", yuv);
    Row("YUYV 1280x720 30 fps, preview on", on720);
    std::printf("  on / off CPU per picture: %.2f (target <= 1.15)\n", on720.cpuMsPerPicture / yuv.cpuMsPerPicture);
    const Figures on2160 = Measure(yuyv2160At60, {false, true, true, true}, seconds);
    Row("YUYV 3840x2160, two encoders, preview off", two);
    Row("YUYV 3840x2160, two encoders, preview on", on2160);
    // For 3840x2160 both the CPU cost and the rate are compared; the rate ratio is off over on, so
    // a value above 1 means the preview slows capture.
    std::printf("  on / off CPU per picture: %.2f, off / on pictures per second: %.2f (target <= 1.15)\n",
                on2160.cpuMsPerPicture / two.cpuMsPerPicture, two.picturesPerSecond / on2160.picturesPerSecond);
    return 0;
}
