#pragma once

#include "dialogs/DialogHost.h"
#include "tests/dialogs/FakeDesktopOpener.h"
#include "tests/support/RecordingPrompt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace brightowl::test {

// Stands in for the main window: holds the settings, records what the dialogs ask of it in order.
class FakeDialogHost : public DialogHost
{
public:
    Settings& HostSettings() override { return settings; }
    void ApplySettings() override { calls.push_back("apply"); }
    void SaveSettings() override { calls.push_back("save"); }
    void FitWindowToVideo() override { calls.push_back("fit"); }
    DriverList& HostDrivers() override { return Given(drivers, "driver list"); }
    AddressSource& HostAddresses() override { return Given(addresses, "address source"); }
    DesktopOpener& HostOpener() override { return opener; }
    Prompt& HostPrompt() override { return prompt; }

    Settings settings;
    DriverList* drivers = nullptr;      // for the dialogs that list drivers
    AddressSource* addresses = nullptr; // for the dialogs that show this computer's address
    FakeDesktopOpener opener;
    RecordingPrompt prompt;
    std::vector<std::string> calls;

private:
    template <typename Part> static Part& Given(Part* part, const char* name)
    {
        if (part == nullptr) {
            ADD_FAILURE() << "no " << name << " given to the host";
            std::abort();
        }
        return *part;
    }
};

} // namespace brightowl::test
