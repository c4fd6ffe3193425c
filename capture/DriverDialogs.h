#pragma once

#include "capture/CameraModel.h"
#include "capture/ParentWindow.h"

namespace brightowl {

// The camera's format and source dialogs. The program shows them with Qt (capture/qt); tests stand
// in for them.
class DriverDialogs
{
public:
    virtual ~DriverDialogs() = default;
    // Modal; returns when the dialog has closed. OK sets the chosen mode; Cancel changes nothing.
    virtual void ShowFormatDialog(CameraModel& camera, ParentWindow* parentWindow) = 0;
    // Modal; controls change live while the dialog is open.
    virtual void ShowSourceDialog(CameraModel& camera, ParentWindow* parentWindow) = 0;
};

} // namespace brightowl
