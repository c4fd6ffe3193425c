#include "capture/qt/QtDriverDialogs.h"

#include "capture/qt/FormatDialog.h"
#include "capture/qt/QtParentWindow.h"
#include "capture/qt/SourceDialog.h"

namespace brightowl {

void QtDriverDialogs::ShowFormatDialog(CameraModel& camera, ParentWindow* parentWindow)
{
    FormatDialog dialog(camera, QtParentWindow::WidgetOf(parentWindow));
    dialog.exec();
}

void QtDriverDialogs::ShowSourceDialog(CameraModel& camera, ParentWindow* parentWindow)
{
    SourceDialog dialog(camera, QtParentWindow::WidgetOf(parentWindow));
    dialog.exec();
}

} // namespace brightowl
