/*
 * Makes QtCaptureWindows that share one driver catalog and one dialogs object. Each window's
 * preview is placed inside a Qt parent widget.
 */
#include "capture/qt/QtCaptureWindowFactory.h"

#include "capture/qt/PreviewWidget.h"
#include "capture/qt/QtCaptureWindow.h"
#include "capture/qt/QtParentWindow.h"

#include <QWidget>

namespace brightowl {

QtCaptureWindowFactory::QtCaptureWindowFactory(const DriverCatalog& catalog, DriverDialogs& dialogs)
    : catalog_(catalog), dialogs_(dialogs)
{
}

std::unique_ptr<CaptureWindow> QtCaptureWindowFactory::Create(const std::string& name, ParentWindow* parentWindow,
                                                              int32_t x, int32_t y, int32_t width, int32_t height)
{
    QWidget* parent = QtParentWindow::WidgetOf(parentWindow);
    // No window is made without a Qt parent widget or with an empty area.
    if (parent == nullptr || width <= 0 || height <= 0)
        return nullptr;
    auto window = std::make_unique<QtCaptureWindow>(parent, catalog_, dialogs_);
    // Widget() cannot be null here, since a window just constructed still has its widget. These
    // two calls overwrite the default name and size that the constructors set.
    window->Widget()->setObjectName(QString::fromStdString(name));
    window->Widget()->setGeometry(x, y, width, height);
    return window;
}

bool QtCaptureWindowFactory::GetDriverDescription(uint32_t index, std::string& name, std::string& version) const
{
    return catalog_.Describe(static_cast<int>(index), name, version);
}

} // namespace brightowl
