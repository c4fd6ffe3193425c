/*
 * Puts the preview widget inside a Qt parent and hands preview state, rate and clearing on to
 * whichever widget is alive. The frame store is created once and outlives every widget Show makes.
 */
#include "capture/qt/QtPreview.h"

#include "capture/qt/PreviewWidget.h"
#include "capture/qt/QtParentWindow.h"

namespace brightowl {

QtPreview::QtPreview() : store_(std::make_shared<PreviewFrameStore>()) {}

QtPreview::~QtPreview()
{
    // The QPointer is null once Qt has destroyed the widget with its parent, and deleting null
    // does nothing.
    delete widget_.data();
}

PreviewSink* QtPreview::Show(ParentWindow* parent, int32_t x, int32_t y, int32_t width, int32_t height)
{
    QWidget* parentWidget = QtParentWindow::WidgetOf(parent);
    if (parentWidget == nullptr || width <= 0 || height <= 0)
        return nullptr;
    // A second Show replaces the earlier widget, and the new one reads from the same store.
    delete widget_.data();
    auto* widget = new PreviewWidget(store_, parentWidget);
    widget->setObjectName(QStringLiteral("Capture Window"));
    widget->setGeometry(x, y, width, height);
    widget->show();
    widget_ = widget;
    // The preview returns itself as the sink, so frames pass straight on to the shared store.
    return this;
}

PreviewWidget* QtPreview::Widget() const
{
    // The cast is sound because Show stores only PreviewWidgets in widget_.
    return static_cast<PreviewWidget*>(widget_.data());
}

void QtPreview::PreviewStateChanged(bool on)
{
    if (PreviewWidget* widget = Widget())
        widget->SetPreviewOn(on);
}

void QtPreview::PreviewRateChanged(int32_t milliseconds)
{
    if (PreviewWidget* widget = Widget())
        widget->SetPreviewRate(milliseconds);
}

void QtPreview::Clear()
{
    if (PreviewWidget* widget = Widget())
        widget->Clear();
}

} // namespace brightowl
