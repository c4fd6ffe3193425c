#pragma once

#include "bench/PrintingPrompt.h"
#include "capture/CaptureDriver.h"
#include "capture/DriverDialogs.h"

namespace brightowl::bench {

// The drivers' dialogs are never shown in a benchmark.
class NoDialogs : public DriverDialogs
{
public:
    void ShowFormatDialog(CaptureDriver&, ParentWindow*) override {}
    void ShowSourceDialog(CaptureDriver&, ParentWindow*) override {}
};

// The format dialog "chooses" the mode a benchmark wants; the source dialog does nothing.
class ModeChoosingDialogs : public DriverDialogs
{
public:
    void ShowFormatDialog(CaptureDriver& driver, ParentWindow*) override { driver.SetMode(mode); }
    void ShowSourceDialog(CaptureDriver&, ParentWindow*) override {}
    VideoMode mode;
};

} // namespace brightowl::bench
