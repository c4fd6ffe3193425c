/*
 * Tests V4l2Driver against a SimulatedV4l2Device that holds a single camera node: connecting and
 * disconnecting, listing formats, sizes and frame rates, setting a mode, and listing and changing
 * controls. Most tests use a fixture whose driver is tied to node "video0" and call Open before
 * anything else. A parameterised suite feeds in nodes the driver must refuse. Each refused case
 * checks that Open fails, that Start fails too, and that no descriptor stays open. The device's
 * counters, such as open descriptors, stored format, control values and button presses, show what
 * really reached the device, beyond what the driver reports about itself.
 */
#include "capture/V4l2Driver.h"

#include "tests/support/SimulatedV4l2Device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

namespace brightowl {
namespace {

using test::SimulatedNode;
using test::SimulatedV4l2Device;

// Builds the description the driver is given: the path is "/dev/" plus the node name and the bus
// info is derived from that name, so Info("video0") points at the node the device was given as
// "video0"; the last field is passed through unchanged.
V4l2DeviceInfo Info(const std::string& name, const std::string& card = "Simulated Camera")
{
    return {"/dev/" + name, card, "simcam", "usb-simulated-" + name, 0x060137};
}

class V4l2DriverTest : public testing::Test
{
protected:
    // The node is added in the constructor body, which runs after driver_ has already been built
    // with a reference to device_, so the driver first touches the node when a test calls Open.
    V4l2DriverTest() { device_.AddNode(SimulatedV4l2Device::Camera("video0", "Front Camera")); }

    SimulatedV4l2Device device_;
    // Declared after device_, so it is constructed from an existing device and destroyed before
    // it.
    V4l2Driver driver_{device_, Info("video0", "Front Camera")};
};

TEST_F(V4l2DriverTest, ConnectReportsTheCurrentFormat)
{
    ASSERT_TRUE(driver_.Open());
    EXPECT_TRUE(driver_.IsOpen());

    // The stride of 1280 is 640 pixels times 2 bytes for each YUYV pixel.
    EXPECT_EQ(driver_.VideoFormat(), (FrameFormat{V4L2_PIX_FMT_YUYV, 640, 480, 1280}));

    driver_.Close();
    EXPECT_FALSE(driver_.IsOpen());
    // Close must hand back the descriptor Open took, and the device counts the open ones.
    EXPECT_EQ(device_.OpenDescriptors(), 0);
}

TEST_F(V4l2DriverTest, ConnectSurvivesInterruptedCalls)
{
    // Three EINTR failures in a row still let Open succeed, so each interrupted call is retried
    // rather than taken as a failure.
    device_.FailNextIoctls(3, EINTR);
    EXPECT_TRUE(driver_.Open());
    EXPECT_EQ(driver_.VideoFormat().width, 640);
}

TEST_F(V4l2DriverTest, FailedCallDuringConnectLeavesNothingOpen)
{
    // A single EIO makes Open fail, and the descriptor it had already opened must be closed again.
    device_.FailNextIoctls(1, EIO);
    EXPECT_FALSE(driver_.Open());
    EXPECT_FALSE(driver_.IsOpen());
    EXPECT_EQ(device_.OpenDescriptors(), 0);
}

// A node the driver must refuse, with the name gtest shows for the case.
struct RefusedCase
{
    const char* name;
    SimulatedNode node;
};

// Lets gtest print the case name instead of a byte dump of the struct.
void PrintTo(const RefusedCase& c, std::ostream* out)
{
    *out << c.name;
}

class V4l2DriverRefusesNode : public testing::TestWithParam<RefusedCase>
{
};

TEST_P(V4l2DriverRefusesNode, ConnectFails)
{
    SimulatedV4l2Device device;
    device.AddNode(GetParam().node);
    V4l2Driver driver(device, Info("video0"));
    EXPECT_FALSE(driver.Open());
    EXPECT_FALSE(driver.IsOpen());
    // A refused driver reports a zero format and cannot start a stream.
    EXPECT_EQ(driver.VideoFormat().width, 0u);
    EXPECT_FALSE(driver.Start([](const FrameHeader&) {}));
    EXPECT_EQ(device.OpenDescriptors(), 0);
}

// Puts a camera under another name, so the node Info("video0") points at does not exist.
SimulatedNode Renamed(SimulatedNode node, const char* name)
{
    node.name = name;
    return node;
}

SimulatedNode WithoutStreaming()
{
    SimulatedNode node = SimulatedV4l2Device::Camera("video0", "Grabber");
    // It can capture and be read, but it lacks V4L2_CAP_STREAMING, so the driver has no streaming
    // path to use.
    node.deviceCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_READWRITE;
    return node;
}

// The name generator turns each case name into the test's suffix, e.g. ConnectFails/MetadataOnly.
INSTANTIATE_TEST_SUITE_P(
    Nodes, V4l2DriverRefusesNode,
    testing::Values(RefusedCase{"MetadataOnly", SimulatedV4l2Device::MetadataNode("video0", "Front Camera")},
                    RefusedCase{"NoSuchNode", Renamed(SimulatedV4l2Device::Camera("video7", "Other"), "video7")},
                    RefusedCase{"ReadOnlyGrabber", WithoutStreaming()}),
    [](const testing::TestParamInfo<RefusedCase>& param) { return param.param.name; });

TEST_F(V4l2DriverTest, OffersTheDevicesFormatsSizesAndRates)
{
    ASSERT_TRUE(driver_.Open());
    const auto formats = driver_.PixelFormats();
    // Both formats appear in the order the device lists them.
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_EQ(formats[0].fourcc, uint32_t{V4L2_PIX_FMT_YUYV});
    EXPECT_EQ(formats[0].description, "YUYV 4:2:2");
    EXPECT_EQ(formats[0].sizes, (std::vector<FrameSize>{{640, 480}, {1280, 720}}));
    EXPECT_EQ(formats[1].fourcc, uint32_t{V4L2_PIX_FMT_MJPEG});
    EXPECT_EQ(formats[1].sizes, (std::vector<FrameSize>{{320, 240}, {640, 480}, {1280, 720}}));

    // Intervals are time per frame, so {1, 30} and {1, 15} mean 30 and 15 frames a second; a size
    // the format lacks gives an empty list.
    EXPECT_EQ(driver_.FrameIntervals(V4L2_PIX_FMT_MJPEG, {1280, 720}), (std::vector<FrameInterval>{{1, 30}, {1, 15}}));
    EXPECT_TRUE(driver_.FrameIntervals(V4L2_PIX_FMT_MJPEG, {1000, 1000}).empty());
    // The current mode combines the device's format, size and time per frame.
    EXPECT_EQ(driver_.CurrentMode(), (VideoMode{V4L2_PIX_FMT_YUYV, {640, 480}, {1, 30}}));
}

// A format the decompressor cannot convert would give an empty slot: it is not offered at all.
TEST(V4l2DriverFormats, OnlyFormatsTheDecompressorConvertsAreOffered)
{
    SimulatedV4l2Device device;
    SimulatedNode node = SimulatedV4l2Device::Camera("video0", "Odd Camera");
    // RGB565X goes in between YUYV and MJPEG and must be dropped, while the RGB565 appended after
    // them carries 32 bytes of padding per row and is kept.
    node.formats.insert(node.formats.begin() + 1,
                        {V4L2_PIX_FMT_RGB565X, "16-bit RGB 5-6-5 BE", {{640, 480}}, std::nullopt, {{1, 30}}});
    node.formats.push_back({V4L2_PIX_FMT_RGB565, "16-bit RGB 5-6-5", {{640, 480}}, std::nullopt, {{1, 30}}, 32});
    device.AddNode(node);
    V4l2Driver driver(device, Info("video0"));
    ASSERT_TRUE(driver.Open());
    std::vector<uint32_t> offered;
    for (const PixelFormatChoice& choice : driver.PixelFormats())
        offered.push_back(choice.fourcc);
    EXPECT_EQ(offered, (std::vector<uint32_t>{V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_RGB565}));
    // The padded rows' stride is part of the format the driver reports.
    ASSERT_TRUE(driver.SetMode({V4L2_PIX_FMT_RGB565, {640, 480}, {1, 30}}));
    // 640 * 2 + 32 = 1312 bytes per row.
    EXPECT_EQ(driver.VideoFormat(), (FrameFormat{V4L2_PIX_FMT_RGB565, 640, 480, 640 * 2 + 32}));
}

TEST(V4l2DriverStepwise, RangeBecomesCommonSizesAndItsEnds)
{
    SimulatedV4l2Device device;
    SimulatedNode node = SimulatedV4l2Device::Camera("video0", "Stepwise Camera");
    // Stepwise fields are min, max and step for width, then for height: widths 48 to 1280 in steps
    // of 16, heights 32 to 720 in steps of 8.
    node.formats = {{V4L2_PIX_FMT_YUYV, "YUYV 4:2:2", {}, v4l2_frmsize_stepwise{48, 1280, 16, 32, 720, 8}, {{1, 30}}}};
    device.AddNode(node);
    V4l2Driver driver(device, Info("video0"));
    ASSERT_TRUE(driver.Open());

    const auto formats = driver.PixelFormats();
    ASSERT_EQ(formats.size(), 1u);
    // 320x180 and 960x540 are off the 8-line step, 424x240 off the 16-pixel one, 1024x768 out of range.
    EXPECT_EQ(formats[0].sizes, (std::vector<FrameSize>{{48, 32},
                                                        {160, 120},
                                                        {176, 144},
                                                        {320, 240},
                                                        {352, 288},
                                                        {640, 360},
                                                        {640, 480},
                                                        {800, 448},
                                                        {800, 600},
                                                        {848, 480},
                                                        {1024, 576},
                                                        {1280, 720}}));
}

TEST_F(V4l2DriverTest, SetModeReachesTheDeviceAndReportsWhatItChose)
{
    ASSERT_TRUE(driver_.Open());
    ASSERT_TRUE(driver_.SetMode({V4L2_PIX_FMT_MJPEG, {1280, 720}, {1, 15}}));
    // Reading the node back proves that the mode reached the device and is not only held by the
    // driver.
    EXPECT_EQ(device_.Format("video0").pixelformat, uint32_t{V4L2_PIX_FMT_MJPEG});
    EXPECT_EQ(device_.Format("video0").width, 1280u);
    EXPECT_EQ(device_.TimePerFrame("video0").denominator, 15u);
    EXPECT_EQ(driver_.CurrentMode(), (VideoMode{V4L2_PIX_FMT_MJPEG, {1280, 720}, {1, 15}}));
    // MJPEG frames are compressed, so the reported stride is 0.
    EXPECT_EQ(driver_.VideoFormat(), (FrameFormat{V4L2_PIX_FMT_MJPEG, 1280, 720, 0}));

    // A size the camera lacks: the device picks its nearest, and that is what is reported.
    ASSERT_TRUE(driver_.SetMode({V4L2_PIX_FMT_MJPEG, {330, 250}, {1, 30}}));
    EXPECT_EQ(driver_.VideoFormat().width, 320u);
    EXPECT_EQ(driver_.VideoFormat().height, 240u);
}

TEST_F(V4l2DriverTest, ControlsListTheAdjustableOnesWithValues)
{
    ASSERT_TRUE(driver_.Open());
    // Brightness is set first so the listed value shows the current 77 and not the default 128.
    ASSERT_TRUE(driver_.SetControl(V4L2_CID_BRIGHTNESS, 77));
    const auto controls = driver_.Controls();
    // The class heading and the disabled hue are not offered.
    ASSERT_EQ(controls.size(), 6u);

    EXPECT_EQ(controls[0].id, uint32_t{V4L2_CID_BRIGHTNESS});
    EXPECT_EQ(controls[0].name, "Brightness");
    EXPECT_EQ(controls[0].kind, ControlInfo::Kind::Integer);
    EXPECT_EQ(controls[0].minimum, 0);
    EXPECT_EQ(controls[0].maximum, 255);
    EXPECT_EQ(controls[0].defaultValue, 128);
    EXPECT_EQ(controls[0].value, 77);

    EXPECT_EQ(controls[1].kind, ControlInfo::Kind::Boolean);
    EXPECT_EQ(controls[1].value, 1);

    EXPECT_EQ(controls[2].name, "Power Line Frequency");
    EXPECT_EQ(controls[2].kind, ControlInfo::Kind::Menu);
    EXPECT_EQ(controls[2].menuItems,
              (std::vector<std::pair<int32_t, std::string>>{{0, "Disabled"}, {1, "50 Hz"}, {2, "60 Hz"}}));

    EXPECT_EQ(controls[3].id, uint32_t{V4L2_CID_PAN_RESET});
    EXPECT_EQ(controls[3].kind, ControlInfo::Kind::Button);
}

TEST_F(V4l2DriverTest, SetControlChangesTheDeviceOrReportsRefusal)
{
    ASSERT_TRUE(driver_.Open());
    EXPECT_TRUE(driver_.SetControl(V4L2_CID_POWER_LINE_FREQUENCY, 2));
    EXPECT_EQ(device_.ControlValue("video0", V4L2_CID_POWER_LINE_FREQUENCY), 2);
    // 9 is outside the menu, so the call fails and the earlier 2 is kept.
    EXPECT_FALSE(driver_.SetControl(V4L2_CID_POWER_LINE_FREQUENCY, 9));
    EXPECT_EQ(device_.ControlValue("video0", V4L2_CID_POWER_LINE_FREQUENCY), 2);
    EXPECT_TRUE(driver_.SetControl(V4L2_CID_PAN_RESET, 1));
    // Writing a button control counts as one press on the device.
    EXPECT_EQ(device_.ButtonPresses("video0", V4L2_CID_PAN_RESET), 1);
    EXPECT_FALSE(driver_.SetControl(V4L2_CID_HUE, 3)) << "a disabled control";

    driver_.Close();
    // After Close every control and format query is refused or empty.
    EXPECT_FALSE(driver_.SetControl(V4L2_CID_BRIGHTNESS, 1));
    EXPECT_TRUE(driver_.Controls().empty());
    EXPECT_TRUE(driver_.PixelFormats().empty());
}

} // namespace
} // namespace brightowl
