#pragma once

#include "common/Settings.h"

namespace brightowl {

class AddressSource;
class DesktopOpener;
class DriverList;
class Prompt;

// What a dialog asks of the main window; MainWindow implements it.
class DialogHost
{
public:
    virtual ~DialogHost() = default;
    virtual Settings& HostSettings() = 0;
    virtual void ApplySettings() = 0;
    virtual void SaveSettings() = 0;
    virtual void FitWindowToVideo() = 0;
    virtual DriverList& HostDrivers() = 0;
    virtual AddressSource& HostAddresses() = 0;
    virtual DesktopOpener& HostOpener() = 0;
    virtual Prompt& HostPrompt() = 0;
};

} // namespace brightowl
