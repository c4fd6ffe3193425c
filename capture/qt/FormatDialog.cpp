/*
 * Builds the modal dialog for choosing a camera's pixel format, frame size and frame rate. The
 * three lists form a chain: choosing a format refills the sizes, and choosing a size asks the
 * camera for that mode's frame intervals and refills the rates. Every refill reselects the
 * camera's current value when the new list has it, and otherwise falls back to the first entry.
 * ChosenMode reads the three selections back into a VideoMode, and accept hands that mode to the
 * camera.
 */
#include "capture/qt/FormatDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace brightowl {

namespace {

// Reads the code's four bytes from the lowest byte up, shows any byte outside printable ASCII as
// '?', and trims the padding spaces.
QString FourCcText(uint32_t fourcc)
{
    QString text;
    for (int shift = 0; shift < 32; shift += 8) {
        const char c = static_cast<char>((fourcc >> shift) & 0xff);
        text += c >= ' ' && c <= '~' ? QChar(c) : QChar('?');
    }
    return text.trimmed();
}

QString RateText(const FrameInterval& interval)
{
    // The interval is the time per frame as a fraction, so the rate is its reciprocal: for
    // example, 1/30 s gives 30 fps, and 'g' with 4 digits shows 1001/30000 as 29.97.
    const double rate = static_cast<double>(interval.denominator) / interval.numerator;
    return QStringLiteral("%1 fps").arg(rate, 0, 'g', 4);
}

// The index of the entry equal to wanted, or 0.
template <typename T> int IndexOf(const std::vector<T>& entries, const T& wanted)
{
    const auto found = std::find(entries.begin(), entries.end(), wanted);
    return found == entries.end() ? 0 : static_cast<int>(found - entries.begin());
}

} // namespace

// The combo boxes are made in the initializer list because formats_ and current_ are read from the
// camera first and the lists are filled from them below.
FormatDialog::FormatDialog(CameraModel& camera, QWidget* parent)
    : QDialog(parent), camera_(camera), formats_(camera.PixelFormats()), current_(camera.CurrentMode()),
      formatBox_(new QComboBox(this)), sizeBox_(new QComboBox(this)), rateBox_(new QComboBox(this))
{
    setWindowTitle(tr("Video Format"));
    formatBox_->setObjectName(QStringLiteral("pixelFormat"));
    sizeBox_->setObjectName(QStringLiteral("frameSize"));
    rateBox_->setObjectName(QStringLiteral("frameRate"));

    auto* form = new QFormLayout;
    form->addRow(tr("&Pixel format:"), formatBox_);
    form->addRow(tr("&Size:"), sizeBox_);
    form->addRow(tr("&Frame rate:"), rateBox_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &FormatDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &FormatDialog::reject);

    // Stays 0, the first format, when the camera's current format is not among the ones it lists.
    int currentFormat = 0;
    for (size_t i = 0; i < formats_.size(); ++i) {
        const PixelFormatChoice& format = formats_[i];
        formatBox_->addItem(
            QStringLiteral("%1 (%2)").arg(QString::fromStdString(format.description), FourCcText(format.fourcc)));
        if (format.fourcc == current_.fourcc) {
            currentFormat = static_cast<int>(i);
        }
    }
    formatBox_->setCurrentIndex(currentFormat);
    // Called once by hand before the signals are connected, so that building the lists sends
    // nothing and runs no refill twice.
    FillSizes();
    connect(formatBox_, &QComboBox::currentIndexChanged, this, &FormatDialog::FillSizes);
    connect(sizeBox_, &QComboBox::currentIndexChanged, this, &FormatDialog::FillRates);
    // With no formats there is nothing to choose, so OK is disabled and accept sets no mode.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(!formats_.empty());
}

void FormatDialog::FillSizes()
{
    // Blocks the size box's signals so that clearing and refilling it does not run FillRates once
    // per change; FillRates is called once at the end instead.
    const QSignalBlocker blocker(sizeBox_);
    sizeBox_->clear();
    const int format = formatBox_->currentIndex();
    if (format >= 0) {
        const std::vector<FrameSize>& sizes = formats_[static_cast<size_t>(format)].sizes;
        for (const FrameSize& size : sizes) {
            sizeBox_->addItem(QStringLiteral("%1 x %2").arg(size.width).arg(size.height));
        }
        // Keep the size the camera runs at when the new format offers it too.
        sizeBox_->setCurrentIndex(IndexOf(sizes, current_.size));
    }
    sizeBox_->setEnabled(sizeBox_->count() > 0);
    FillRates();
}

void FormatDialog::FillRates()
{
    rateBox_->clear();
    const VideoMode mode = ChosenMode();
    rates_ = mode.size.width != 0 ? camera_.FrameIntervals(mode.fourcc, mode.size) : std::vector<FrameInterval>{};
    for (const FrameInterval& interval : rates_) {
        rateBox_->addItem(RateText(interval));
    }
    rateBox_->setCurrentIndex(IndexOf(rates_, current_.interval));
    rateBox_->setEnabled(rateBox_->count() > 0);
}

VideoMode FormatDialog::ChosenMode() const
{
    // Starts from the camera's current mode, so a list that has no selection leaves that part of
    // the mode as the camera has it.
    VideoMode mode = current_;
    const int format = formatBox_->currentIndex();
    if (format < 0) {
        return mode;
    }
    const PixelFormatChoice& choice = formats_[static_cast<size_t>(format)];
    mode.fourcc = choice.fourcc;
    const int size = sizeBox_->currentIndex();
    // The index is checked against the list, because an empty combo box reports -1.
    if (size >= 0 && static_cast<size_t>(size) < choice.sizes.size()) {
        mode.size = choice.sizes[static_cast<size_t>(size)];
    }
    const int rate = rateBox_->currentIndex();
    if (rate >= 0 && static_cast<size_t>(rate) < rates_.size()) {
        mode.interval = rates_[static_cast<size_t>(rate)];
    }
    return mode;
}

void FormatDialog::accept()
{
    if (!formats_.empty()) {
        camera_.SetMode(ChosenMode());
    }
    QDialog::accept();
}

} // namespace brightowl
