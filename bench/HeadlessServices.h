#pragma once

#include "bench/PrintingPrompt.h"
#include "capture/CameraModel.h"
#include "capture/DriverDialogs.h"

namespace brightowl::bench {

// The camera's dialogs are never shown in a benchmark: a benchmark sets the mode on the session.
class NoDialogs : public DriverDialogs
{
public:
    void ShowFormatDialog(CameraModel&, ParentWindow*) override {}
    void ShowSourceDialog(CameraModel&, ParentWindow*) override {}
};

} // namespace brightowl::bench
