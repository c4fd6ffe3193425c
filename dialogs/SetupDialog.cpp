/*
 * Lets the user edit the host's shared settings (log flag, JPEG quality, maximum clients, port,
 * camera path) in a dialog built from the Setup template. The constructor fills the controls from
 * the host's settings once. accept writes every control back into those same settings before any
 * check runs, resets each failing value to its fallback, and applies, saves and closes only when
 * nothing failed. Because the values are written first, a refused OK still leaves the entered or
 * fallback values in the host's settings, though they are neither applied nor saved.
 */
#include "dialogs/SetupDialog.h"

#include "common/SettingsLimits.h"
#include "dialogs/DecimalText.h"
#include "dialogs/DialogHost.h"
#include "resources/DialogBuilder.h"

#include "common/Prompt.h"

#include <QCheckBox>
#include <QLineEdit>

#include <string>

namespace brightowl {
namespace {

// Caption shared by every message box that reports a refused value.
constexpr char kCaption[] = "Invalid Parameter";

QString Number(uint32_t value)
{
    // The cast makes values above INT32_MAX show as negative text, for example 4294967295 shows as
    // "-1", which ReadDecimal reads back to the same bits.
    return QString::number(static_cast<int32_t>(value));
}

QLineEdit& Edit(const QWidget& dialog, ControlRole role)
{
    // Dereferenced without a check, so the Setup template must contain a line edit for every role
    // passed here.
    return *FindControl<QLineEdit>(dialog, role);
}

} // namespace

SetupDialog::SetupDialog(DialogHost& host, QWidget* parent) : CentredDialog(parent), host_(host)
{
    // The controls must exist before FillControls looks them up by role.
    DialogBuilder::Build(*this, FindDialogTemplate(DialogId::Setup));
    FillControls();
}

void SetupDialog::FillControls()
{
    const Settings& settings = host_.HostSettings();
    // Only a stored value of exactly 1 ticks the box, so any other value shows as off.
    FindControl<QCheckBox>(*this, ControlRole::LogConnections)->setChecked(settings.logFlag == 1);
    Edit(*this, ControlRole::JpegQuality).setText(Number(settings.jpegQuality));
    Edit(*this, ControlRole::Port).setText(Number(settings.port));
    Edit(*this, ControlRole::MaxClients).setText(Number(settings.maxClients));
    Edit(*this, ControlRole::CamUrl).setText(QString::fromStdString(settings.camUrl));
}

void SetupDialog::accept()
{
    Settings& settings = host_.HostSettings();
    // ReadDecimal's signed result is reinterpreted as unsigned, so out-of-range typed numbers
    // reach the checks below as large values rather than being clamped here.
    auto read = [this](ControlRole role) {
        return static_cast<uint32_t>(ReadDecimal(Edit(*this, role).text().toStdString()));
    };
    settings.jpegQuality = read(ControlRole::JpegQuality);
    settings.maxClients = read(ControlRole::MaxClients);
    settings.port = read(ControlRole::Port);
    settings.camUrl = Edit(*this, ControlRole::CamUrl).text().toStdString();
    // Writes only 0 or 1, so the log flag check below can fail only if the limits exclude one of
    // these.
    settings.logFlag = FindControl<QCheckBox>(*this, ControlRole::LogConnections)->isChecked() ? 1 : 0;

    Prompt& prompt = host_.HostPrompt();
    // Every check runs even after one fails, so the user sees one message for each bad value in a
    // single OK, and each bad value is replaced by its fallback in the form the next dialog would
    // show.
    bool failed = false;
    // The numbers are checked as unsigned, so every negative number typed fails.
    if (!limits::kLogFlag.Holds(static_cast<uint32_t>(settings.logFlag))) {
        // An out-of-range log flag is reset without a message box.
        settings.logFlag = static_cast<int32_t>(limits::kLogFlag.fallback);
        failed = true;
    }
    if (!limits::kJpegQuality.Holds(settings.jpegQuality)) {
        prompt.Message(kCaption, "Jpeg quality must be a value between 1 and 100", PromptIcon::None);
        settings.jpegQuality = limits::kJpegQuality.fallback;
        failed = true;
    }
    if (!limits::kMaxClients.Holds(settings.maxClients)) {
        prompt.Message(kCaption, "Maximum number of connections must be between 1 and 50!", PromptIcon::None);
        settings.maxClients = limits::kMaxClients.fallback;
        failed = true;
    }
    // The path is counted in bytes, as the settings store keeps it, so that what passes here
    // also loads back.
    if (settings.camUrl.size() < limits::kCamUrlMinLength || settings.camUrl.size() > limits::kCamUrlMaxLength) {
        prompt.Message(kCaption, "Webcam URL must be between 1 and 64 characters long!", PromptIcon::None);
        settings.camUrl = limits::kDefaultCamUrl;
        failed = true;
    }
    if (!limits::kEnteredPort.Holds(settings.port)) {
        prompt.Message(kCaption, "Port must be a value between 1 and 65000!", PromptIcon::None);
        settings.port = limits::kEnteredPort.fallback;
        failed = true;
    }
    // Returning without QDialog::accept keeps the dialog open so the user can correct the fields.
    if (failed)
        return;
    // Settings are applied to the running host before they are saved, and only after all five
    // checks passed.
    host_.ApplySettings();
    host_.SaveSettings();
    QDialog::accept();
}

} // namespace brightowl
