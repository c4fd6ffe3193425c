#pragma once

#include "capture/CameraModel.h"

#include <QDialog>

#include <vector>

class QComboBox;

namespace brightowl {

// The camera's video format dialog: pixel format, frame size and frame rate from the camera's
// modes. OK sets the chosen mode on the camera; Cancel changes nothing. GUI thread only.
class FormatDialog : public QDialog
{
    Q_OBJECT

public:
    FormatDialog(CameraModel& camera, QWidget* parent = nullptr);

    // The mode the three lists show now.
    VideoMode ChosenMode() const;

    void accept() override;

private:
    void FillSizes();
    void FillRates();

    CameraModel& camera_;
    std::vector<PixelFormatChoice> formats_;
    std::vector<FrameInterval> rates_;
    VideoMode current_;
    QComboBox* formatBox_;
    QComboBox* sizeBox_;
    QComboBox* rateBox_;
};

} // namespace brightowl
