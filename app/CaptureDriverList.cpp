#include "app/CaptureDriverList.h"

#include "capture/CaptureDevice.h"

#include <array>

namespace brightowl {

CaptureDriverList::CaptureDriverList(CaptureDevice& device) : device_(device) {}

std::optional<std::string> CaptureDriverList::DriverName(int32_t index)
{
    // The device fills the caller's buffers, as the capture drivers' own description call does;
    // the name goes on as a string from here.
    std::array<char, 80> name{};
    std::array<char, 80> version{};
    if (!device_.GetDriverDescription(index, name.data(), static_cast<int32_t>(name.size()), version.data(),
                                      static_cast<int32_t>(version.size())))
        return std::nullopt;
    name.back() = '\0';
    return std::string(name.data());
}

void CaptureDriverList::ConnectDriver(uint32_t index)
{
    device_.ConnectDriver(index);
}

} // namespace brightowl
