/*
 * Opens each driver dialog modally: exec blocks until the user closes it, and the dialog lives on
 * the stack until then.
 */
#include "capture/qt/QtDriverDialogs.h"

#include "capture/qt/FormatDialog.h"
#include "capture/qt/QtParentWindow.h"
#include "capture/qt/SourceDialog.h"

namespace brightowl {

void QtDriverDialogs::ShowFormatDialog(CaptureDriver& driver, ParentWindow* parentWindow)
{
    // A parent window that is not a Qt one, or is absent, gives a null parent, which makes the
    // dialog a top-level window.
    FormatDialog dialog(driver, QtParentWindow::WidgetOf(parentWindow));
    dialog.exec();
}

void QtDriverDialogs::ShowSourceDialog(CaptureDriver& driver, ParentWindow* parentWindow)
{
    SourceDialog dialog(driver, QtParentWindow::WidgetOf(parentWindow));
    dialog.exec();
}

} // namespace brightowl
