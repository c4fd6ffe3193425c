/*
 * Lists this machine's capture drivers by index and makes them. Entries asks the camera lister
 * afresh on every call and appends the test pattern last. Describe, Create and CreateSame each
 * work from such a fresh list, so an index names whatever driver sits there at the moment of the
 * call.
 */
#include "capture/SystemDriverCatalog.h"

#include "capture/TestPatternDriver.h"

#include <algorithm>

namespace brightowl {

SystemDriverCatalog::SystemDriverCatalog(CameraLister cameras) : cameras_(std::move(cameras)) {}

std::vector<DriverEntry> SystemDriverCatalog::Entries() const
{
    std::vector<DriverEntry> entries;
    if (cameras_)
        entries = cameras_();
    // With kMaxDrivers cameras or more, the list is cut to kMaxDrivers - 1, so the test pattern is
    // always the last entry and the total never passes kMaxDrivers.
    if (entries.size() >= kMaxDrivers)
        entries.resize(kMaxDrivers - 1); // the test pattern keeps its place at the end
    entries.push_back({TestPatternDriver::DriverName(), TestPatternDriver::DriverVersion(),
                       [] { return std::make_unique<TestPatternDriver>(); }});
    return entries;
}

bool SystemDriverCatalog::Describe(int index, std::string& name, std::string& version) const
{
    if (index < 0 || index >= kMaxDrivers)
        return false;
    std::vector<DriverEntry> entries = Entries();
    if (static_cast<size_t>(index) >= entries.size())
        return false;
    name = entries[static_cast<size_t>(index)].name;
    version = entries[static_cast<size_t>(index)].version;
    return true;
}

std::unique_ptr<CaptureDriver> SystemDriverCatalog::Create(int index) const
{
    if (index < 0 || index >= kMaxDrivers)
        return nullptr;
    std::vector<DriverEntry> entries = Entries();
    if (static_cast<size_t>(index) >= entries.size() || !entries[static_cast<size_t>(index)].create)
        return nullptr;
    return entries[static_cast<size_t>(index)].create();
}

std::unique_ptr<CaptureDriver> SystemDriverCatalog::CreateSame(const std::vector<std::string>& ids) const
{
    if (ids.empty())
        return nullptr;
    // Each listed driver is made in turn, and the first whose device ids share any entry with ids
    // is kept. Drivers that do not match are destroyed at the end of their iteration.
    for (const DriverEntry& entry : Entries()) {
        std::unique_ptr<CaptureDriver> driver = entry.create ? entry.create() : nullptr;
        if (!driver)
            continue;
        for (const std::string& id : driver->DeviceIds()) {
            if (std::find(ids.begin(), ids.end(), id) != ids.end())
                return driver;
        }
    }
    return nullptr;
}

} // namespace brightowl
