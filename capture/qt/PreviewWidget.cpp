#include "capture/qt/PreviewWidget.h"

#include "capture/CaptureWindow.h"
#include "capture/qt/PreviewFrameStore.h"

#include <QImage>
#include <QPainter>

#include <cstdlib>

namespace brightowl {

PreviewWidget::PreviewWidget(std::shared_ptr<PreviewFrameStore> store, QWidget* parent)
    : QWidget(parent), store_(std::move(store))
{
    setGeometry(0, 0, kDefaultVideoWidth, kDefaultVideoHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
    timer_.setInterval(kPreviewRateMs);
    connect(&timer_, &QTimer::timeout, this, &PreviewWidget::ShowNewestFrame);
}

void PreviewWidget::SetPreviewOn(bool on)
{
    if (on)
        timer_.start();
    else
        timer_.stop();
}

void PreviewWidget::SetPreviewRate(int milliseconds)
{
    if (milliseconds > 0)
        timer_.setInterval(milliseconds);
}

bool PreviewWidget::ShowNewestFrame()
{
    // A camera's JPEG larger than the area the preview lives in is decoded scaled down to it.
    const QSize bound = parentWidget() != nullptr ? parentWidget()->size() : QSize();
    if (!store_->TakeNewest(width_, height_, rows_, bound.width(), bound.height()))
        return false;
    // The widget takes the video's size, so that a main window fitted to the video shows all of it.
    const QSize videoSize(width_, height_);
    if (size() != videoSize)
        resize(videoSize);
    update();
    return true;
}

void PreviewWidget::Clear()
{
    store_->Drop();
    rows_.clear();
    update();
}

void PreviewWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int width = width_;
    const int height = height_;
    if (rows_.empty() || width <= 0 || height <= 0) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // A view over the store's top-down rows, no copy.
    const QImage view(rows_.data(), width, height, RowStride24(width), QImage::Format_BGR888);
    painter.drawImage(0, 0, view);
    if (width < this->width())
        painter.fillRect(width, 0, this->width() - width, this->height(), Qt::black);
    if (height < this->height())
        painter.fillRect(0, height, width, this->height() - height, Qt::black);
}

} // namespace brightowl
