#pragma once

#include <cstdint>

namespace brightowl {

// What the capture device's operations answer: 0 for success, a negative number for failure, the
// reason kept as the device's last CaptureError. Callers compare by these names.
inline constexpr int32_t kCaptureOk = 0;
// No driver is connected, or the device is already previewing or streaming.
inline constexpr int32_t kCaptureFailed = -1;
// The driver could not start capturing.
inline constexpr int32_t kCaptureStartFailed = -2;
// The driver could not be connected.
inline constexpr int32_t kCaptureConnectFailed = -3;

} // namespace brightowl
