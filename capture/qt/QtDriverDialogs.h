#pragma once

#include "capture/DriverDialogs.h"

namespace brightowl {

// Shows a driver's format and source dialogs as Qt dialogs, children of parentWindow (or of none).
class QtDriverDialogs final : public DriverDialogs
{
public:
    void ShowFormatDialog(CaptureDriver& driver, ParentWindow* parentWindow) override;
    void ShowSourceDialog(CaptureDriver& driver, ParentWindow* parentWindow) override;
};

} // namespace brightowl
