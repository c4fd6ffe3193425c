#include "capture/qt/QtCaptureWindow.h"

#include "capture/qt/PreviewFrameStore.h"
#include "capture/qt/PreviewWidget.h"

namespace brightowl {

QtCaptureWindow::QtCaptureWindow(QWidget* parent, const DriverCatalog& catalog, DriverDialogs& dialogs)
    : QtCaptureWindow(parent, catalog, dialogs, std::make_shared<PreviewFrameStore>())
{
}

QtCaptureWindow::QtCaptureWindow(QWidget* parent, const DriverCatalog& catalog, DriverDialogs& dialogs,
                                 std::shared_ptr<PreviewFrameStore> store)
    // The base only keeps the dialogs' parent for later: it may be a member not yet made.
    : DriverCaptureWindow(catalog, dialogs, store.get(), &dialogParent_), dialogParent_(parent), store_(store)
{
    auto* widget = new PreviewWidget(store, parent);
    widget->setObjectName("Capture Window");
    widget->show();
    widget_ = widget;
    widgetAlive_ = true;
    // Destroyed with its parent: a window that no longer exists captures nothing.
    destroyedConnection_ = QObject::connect(widget, &QObject::destroyed, [this] {
        widgetAlive_ = false;
        Shutdown();
    });
}

QtCaptureWindow::~QtCaptureWindow()
{
    QObject::disconnect(destroyedConnection_);
    // The driver thread writes into the store: stop it before the store and the widget go.
    Shutdown();
    if (widgetAlive_)
        delete widget_;
}

// A picture of a driver that is no longer connected would mislead: the preview turns black.
bool QtCaptureWindow::DriverDisconnect()
{
    const bool result = DriverCaptureWindow::DriverDisconnect();
    if (result && widgetAlive_)
        widget_->Clear();
    return result;
}

bool QtCaptureWindow::SetPreview(bool on)
{
    const bool result = DriverCaptureWindow::SetPreview(on);
    if (result && widgetAlive_)
        widget_->SetPreviewOn(on);
    return result;
}

bool QtCaptureWindow::SetPreviewRate(int32_t milliseconds)
{
    const bool result = DriverCaptureWindow::SetPreviewRate(milliseconds);
    if (result && widgetAlive_)
        widget_->SetPreviewRate(milliseconds);
    return result;
}

} // namespace brightowl
