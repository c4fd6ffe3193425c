#pragma once

#include "capture/PreviewHost.h"
#include "capture/qt/PreviewFrameStore.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace brightowl {

class PreviewWidget;

// The program's preview: a PreviewWidget made as a child of the parent widget, fed through a frame
// store that the capture session writes on its frame thread. Qt destroys the widget with its parent;
// the store outlives it, so frames that still arrive go nowhere. User-interface thread, but for the
// frames themselves.
class QtPreview final : public PreviewHost, public PreviewSink
{
public:
    QtPreview();
    ~QtPreview() override;
    QtPreview(const QtPreview&) = delete;
    QtPreview& operator=(const QtPreview&) = delete;

    PreviewSink* Show(ParentWindow* parent, int32_t x, int32_t y, int32_t width, int32_t height) override;

    // Frame thread.
    void PresentFrame(const PictureView& picture) override { store_->PresentFrame(picture); }
    void PresentJpeg(const Frame& frame) override { store_->PresentJpeg(frame); }
    // User-interface thread.
    void PreviewStateChanged(bool on) override;
    void PreviewRateChanged(int32_t milliseconds) override;
    void Clear() override;

    // The preview widget, or none before Show and once Qt has destroyed it.
    PreviewWidget* Widget() const;

private:
    std::shared_ptr<PreviewFrameStore> store_;
    QPointer<QWidget> widget_;
};

} // namespace brightowl
