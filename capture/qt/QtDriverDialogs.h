#pragma once

#include "capture/DriverDialogs.h"

namespace brightowl {

// Shows the camera's format and source dialogs as Qt dialogs, children of parentWindow (or of none).
class QtDriverDialogs final : public DriverDialogs
{
public:
    void ShowFormatDialog(CameraModel& camera, ParentWindow* parentWindow) override;
    void ShowSourceDialog(CameraModel& camera, ParentWindow* parentWindow) override;
};

} // namespace brightowl
