// Checks the capture path and the running program against a V4L2 camera that shows vivid's test
// pattern. Each check prints "PASS ..." or "FAIL ..." lines; the exit code is the number of failures.
#include "capture/CaptureDevice.h"
#include "capture/DriverDialogs.h"
#include "capture/SystemDriverCatalog.h"
#include "capture/V4l2DeviceList.h"
#include "tests/vivid/BarCheck.h"
#include "tests/vivid/StreamReader.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace brightowl::vivid {

namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
constexpr int32_t kQuality = 90;
constexpr auto kFrameWait = std::chrono::seconds(10);

int failures = 0;

void Report(const std::string& what, const std::string& fault)
{
    if (fault.empty())
        std::printf("PASS %s\n", what.c_str());
    else {
        std::printf("FAIL %s: %s\n", what.c_str(), fault.c_str());
        ++failures;
    }
    std::fflush(stdout);
}

// The format dialog as a user answers it: OK with the given pixel format at 640x480.
class ScriptedFormatDialog : public DriverDialogs
{
public:
    uint32_t fourcc = 0;
    bool accepted = false;

    void ShowFormatDialog(CameraModel& camera, ParentWindow*) override
    {
        VideoMode mode = camera.CurrentMode();
        mode.fourcc = fourcc;
        mode.size = {kWidth, kHeight};
        accepted = camera.SetMode(mode);
    }
    void ShowSourceDialog(CameraModel&, ParentWindow*) override {}
};

// The formats the format dialog offers at 640x480, as the camera's driver lists them.
std::vector<uint32_t> OfferedFormats(const DriverCatalog& catalog)
{
    std::vector<uint32_t> offered;
    std::unique_ptr<CaptureDriver> driver = catalog.Create(0);
    if (!driver || !driver->Open())
        return offered;
    for (const PixelFormatChoice& choice : driver->PixelFormats()) {
        for (const FrameSize& size : choice.sizes) {
            if (size == FrameSize{kWidth, kHeight}) {
                offered.push_back(choice.fourcc);
                break;
            }
        }
    }
    return offered;
}

// Sets the camera's format directly with rows padded by 'padding' bytes; the driver then finds it
// when it opens the camera. Empty when the camera took it, else why not.
std::string SetPaddedFormat(const std::string& path, uint32_t fourcc, uint32_t padding)
{
    const int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0)
        return "cannot open " + path;
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix = {kWidth, kHeight, fourcc, V4L2_FIELD_ANY, 0, 0, 0, 0, 0, 0, 0, 0};
    std::string fault;
    if (::ioctl(fd, VIDIOC_S_FMT, &format) != 0)
        fault = "S_FMT refused";
    else {
        format.fmt.pix.bytesperline += padding;
        if (::ioctl(fd, VIDIOC_S_FMT, &format) != 0)
            fault = "S_FMT with padding refused";
        else if (format.fmt.pix.pixelformat != fourcc)
            fault = "the camera chose " + FourccText(format.fmt.pix.pixelformat);
    }
    ::close(fd);
    return fault;
}

struct Picture
{
    std::vector<uint8_t> jpeg;
    std::string fault;
};

// Streams until the slot holds a picture made after the first few, which the camera may still have
// been settling for; stops at the first frame that cannot be decoded or encoded.
Picture TakePicture(CaptureDevice& device)
{
    Picture picture;
    if (device.StartStreaming() != kCaptureOk) {
        picture.fault = "streaming does not start";
        return picture;
    }
    const auto deadline = std::chrono::steady_clock::now() + kFrameWait;
    while (picture.jpeg.empty() && picture.fault.empty()) {
        const int32_t length = device.LockFrame();
        if (length > 0 && device.Slot().LockedSequence() >= 3) {
            picture.jpeg.resize(static_cast<size_t>(length));
            device.CopyFrameAndUnlock(picture.jpeg.data());
            break;
        }
        device.CopyFrameAndUnlock(nullptr);
        const CaptureErrorRecord error = device.LastError();
        if (length < 0)
            picture.fault = "the encoder failed";
        else if (error.set && error.code == CaptureError::DecompressFailed)
            picture.fault = "a frame could not be decoded";
        else if (std::chrono::steady_clock::now() > deadline)
            picture.fault = "no picture in the slot";
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    device.StopStreaming();
    return picture;
}

// Every offered format through the capture device, chosen with its format dialog (or, with
// padding, set on the camera before the device connects).
void CaptureAll(const std::string& path, uint32_t padding)
{
    const SystemDriverCatalog catalog(V4l2CameraLister());
    ScriptedFormatDialog dialog;
    const std::vector<uint32_t> offered = OfferedFormats(catalog);
    Report("the camera offers formats at 640x480", offered.empty() ? "none offered" : "");
    std::string listed;
    for (uint32_t fourcc : offered)
        listed += FourccText(fourcc) + " ";
    std::printf("offered: %s\n", listed.c_str());
    const std::string suffix = padding == 0 ? "" : " with rows padded by " + std::to_string(padding) + " bytes";
    for (uint32_t fourcc : offered) {
        const std::string what = "capture " + FourccText(fourcc) + suffix;
        if (padding != 0) {
            if (std::string fault = SetPaddedFormat(path, fourcc, padding); !fault.empty()) {
                Report(what, fault);
                continue;
            }
        }
        CaptureDevice device(catalog, dialog);
        if (device.CreateCaptureWindow(nullptr, 0, kQuality) != kCaptureOk) {
            Report(what, "no capture device");
            continue;
        }
        if (padding == 0) {
            dialog.fourcc = fourcc;
            dialog.accepted = false;
            device.ShowFormatDialog();
            if (!dialog.accepted) {
                Report(what, "the camera refused the format");
                continue;
            }
        }
        const auto started = std::chrono::steady_clock::now();
        const Picture picture = TakePicture(device);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        Report(what + " (" + std::to_string(took.count()) + " ms)",
               !picture.fault.empty() ? picture.fault
                                      : CheckBarsJpeg(picture.jpeg, kWidth, kHeight,
                                                      IsGreyFormat(fourcc) ? Expect::Grey : Expect::Colour));
        device.ShutdownCapture();
    }
}

// A value of the control other than its current one, inside its range.
int32_t OtherValue(const ControlInfo& control)
{
    if (control.kind == ControlInfo::Kind::Menu) {
        for (const auto& item : control.menuItems) {
            if (item.first != control.value)
                return item.first;
        }
        return control.value;
    }
    const int32_t step = control.step > 0 ? control.step : 1;
    return control.value <= control.maximum - step ? control.value + step : control.value - step;
}

const ControlInfo* Find(const std::vector<ControlInfo>& controls, uint32_t id)
{
    for (const ControlInfo& control : controls) {
        if (control.id == id)
            return &control;
    }
    return nullptr;
}

// Controls whose value the camera itself sets (volatile) or that do nothing now (inactive, e.g.
// a gain while automatic gain is on) do not read back what was set.
bool ReadsBack(const std::string& path, uint32_t id)
{
    const int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0)
        return false;
    v4l2_queryctrl query{};
    query.id = id;
    const bool ok = ::ioctl(fd, VIDIOC_QUERYCTRL, &query) == 0 &&
                    (query.flags & (V4L2_CTRL_FLAG_VOLATILE | V4L2_CTRL_FLAG_INACTIVE)) == 0;
    ::close(fd);
    return ok;
}

// Every control but the buttons: set another value through the driver, read it back, restore it.
void Controls(const std::string& path)
{
    const SystemDriverCatalog catalog(V4l2CameraLister());
    std::unique_ptr<CaptureDriver> driver = catalog.Create(0);
    if (!driver || !driver->Open()) {
        Report("controls", "cannot open the camera");
        return;
    }
    const std::vector<ControlInfo> controls = driver->Controls();
    Report("the camera lists controls", controls.empty() ? "none listed" : "");
    for (const ControlInfo& control : controls) {
        if (control.kind == ControlInfo::Kind::Button || control.minimum == control.maximum)
            continue;
        if (!ReadsBack(path, control.id)) {
            std::printf("skip control \"%s\": volatile or inactive\n", control.name.c_str());
            continue;
        }
        const int32_t wanted = OtherValue(control);
        const std::string what = "control \"" + control.name + "\" set to " + std::to_string(wanted);
        if (!driver->SetControl(control.id, wanted)) {
            Report(what, "the driver refused it");
            continue;
        }
        const ControlInfo* now = Find(driver->Controls(), control.id);
        if (now == nullptr)
            Report(what, "the control is gone");
        else
            Report(what, now->value == wanted ? "" : "reads back " + std::to_string(now->value));
        driver->SetControl(control.id, control.value);
    }
}

int Usage()
{
    std::fprintf(stderr, "usage: vivid_check capture-all DEVICE [PADDING]\n"
                         "       vivid_check controls DEVICE\n"
                         "       vivid_check http PORT PATH FOURCC\n"
                         "       vivid_check fresh PORT PATH FOURCC\n"
                         "       vivid_check answers PORT PATH\n");
    return 100;
}

} // namespace

int Main(const std::vector<std::string>& args)
{
    if (args.size() >= 2 && args[0] == "capture-all")
        CaptureAll(args[1], args.size() > 2 ? static_cast<uint32_t>(std::stoul(args[2])) : 0);
    else if (args.size() == 2 && args[0] == "controls")
        Controls(args[1]);
    else if (args.size() == 4 && args[0] == "http") {
        const StreamPart part = ReadStreamPart(static_cast<uint16_t>(std::stoi(args[1])), args[2], 2);
        const Expect expect = IsGreyFormat(FourccFromText(args[3])) ? Expect::Grey : Expect::Colour;
        Report("a picture from " + args[2] + " in " + args[3],
               !part.fault.empty() ? part.fault : CheckBarsJpeg(part.jpeg, kWidth, kHeight, expect));
    } else if (args.size() == 4 && args[0] == "fresh") {
        // New pictures flow: vivid's overlay counts frames, so a picture a second later differs.
        const uint16_t port = static_cast<uint16_t>(std::stoi(args[1]));
        const StreamPart first = ReadStreamPart(port, args[2], 2);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const StreamPart later = ReadStreamPart(port, args[2], 2);
        const Expect expect = IsGreyFormat(FourccFromText(args[3])) ? Expect::Grey : Expect::Colour;
        std::string fault = !first.fault.empty() ? first.fault : later.fault;
        if (fault.empty() && first.jpeg == later.jpeg)
            fault = "the same picture a second later";
        Report("new pictures from " + args[2] + " in " + args[3],
               !fault.empty() ? fault : CheckBarsJpeg(later.jpeg, kWidth, kHeight, expect));
    } else if (args.size() == 3 && args[0] == "answers") {
        const StreamPart part = ReadStreamPart(static_cast<uint16_t>(std::stoi(args[1])), args[2], -1);
        Report(args[2] + " answers", part.fault);
    } else
        return Usage();
    return failures;
}

} // namespace brightowl::vivid

int main(int argc, char* argv[])
{
    return brightowl::vivid::Main(std::vector<std::string>(argv + 1, argv + argc));
}
