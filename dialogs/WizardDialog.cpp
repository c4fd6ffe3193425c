/*
 * Drives the setup wizard: it fills the address and port fields from the host's first IPv4 address
 * and settings, then on OK stores the typed port in the host's settings and writes a web page that
 * points the viewing applet at that address and port. FillControls warns through the host's prompt
 * when no address is found or when the first one is private. accept asks before overwriting the
 * page, writes it with IndexPage, then applies and saves the settings. IsPrivateAddress and
 * IndexPage are static and touch no dialog state.
 */
#include "dialogs/WizardDialog.h"

#include "common/CFile.h"
#include "common/Prompt.h"
#include "dialogs/AddressSource.h"
#include "dialogs/DecimalText.h"
#include "dialogs/DialogHost.h"
#include "dialogs/HyperlinkLabel.h"
#include "resources/DialogBuilder.h"

#include <QLineEdit>

#include <array>
#include <cstdio>
#include <memory>

namespace brightowl {
namespace {

constexpr char kPrivateAddress[] =
    "Your IP address is a private address.\nYou are most likely behind a firewall or disconnected from the "
    "internet.\nYou must determine your external IP address manually.  See the readme for more information.";
constexpr char kNoAddress[] =
    "Error determining your IP address, you will have to find it manually.\nSee the readme for more information.";
constexpr char kOverwrite[] = "Are you sure you want to overwrite www/index.html?";
constexpr char kCannotOpen[] =
    "Could not open index.html, make sure \"www\" folder exists and file is not write protected.";
// Relative path, so the page lands under the process's current working directory.
constexpr char kPagePath[] = "www/index.html";

} // namespace

WizardDialog::WizardDialog(DialogHost& host, QWidget* parent)
    : LinkedDialog(DialogId::Wizard, host.HostOpener(), parent), host_(host)
{
    FillControls();
}

WizardDialog::~WizardDialog() = default;

void WizardDialog::FillControls()
{
    Prompt& prompt = host_.HostPrompt();
    // The link reports through the same prompt the dialog uses.
    Link().SetPrompt(&prompt);

    // Any interface will do; the first one is the one the user most likely wants to publish.
    const std::optional<std::vector<std::string>> addresses = host_.HostAddresses().Ipv4Addresses();
    if (!addresses || addresses->empty()) {
        prompt.Message("", kNoAddress, PromptIcon::None);
        // Leaves both the address and the port field empty, since the port is filled only after an
        // address was found.
        return;
    }
    const std::string& address = addresses->front();
    FindControl<QLineEdit>(*this, ControlRole::Address)->setText(QString::fromStdString(address));
    // Only the first address is tested, so a public address later in the list does not silence the
    // warning.
    if (IsPrivateAddress(address))
        prompt.Message("", kPrivateAddress, PromptIcon::None);
    FindControl<QLineEdit>(*this, ControlRole::Port)
        ->setText(QString::number(static_cast<int32_t>(host_.HostSettings().port)));
}

void WizardDialog::accept()
{
    const std::string address = FindControl<QLineEdit>(*this, ControlRole::Address)->text().toStdString();
    const int32_t port = ReadDecimal(FindControl<QLineEdit>(*this, ControlRole::Port)->text().toStdString());
    Settings& settings = host_.HostSettings();
    // Stored before the overwrite question, so declining leaves the typed port in the host's
    // settings without applying or saving it, and the dialog stays open.
    settings.port = static_cast<uint32_t>(port);

    Prompt& prompt = host_.HostPrompt();
    if (!prompt.Question("Overwrite?", kOverwrite, PromptIcon::None))
        return;
    {
        // The file lives in its own block so it is closed before the settings are applied and
        // saved.
        const CFile file = OpenCFile(kPagePath, "w");
        if (!file) {
            prompt.Message("Error", kCannotOpen, PromptIcon::None);
            // The dialog closes even when the page cannot be written; the port stays in the
            // settings but is neither applied nor saved.
            done(0);
            return;
        }
        // The page uses the port as typed and the camera path already held in the settings.
        const std::string page = IndexPage(address, port, settings.camUrl);
        std::fwrite(page.data(), 1, page.size(), file.get());
    }
    host_.ApplySettings();
    host_.SaveSettings();
    // Closes with result 0 on success as well as on the open failure above.
    done(0);
}

bool WizardDialog::IsPrivateAddress(const std::string& address)
{
    // The text is split at runs of dots into at most four pieces; missing ones count as 0 and
    // pieces above 255 spill into the piece before them.
    const std::string text = address.substr(0, 255);
    std::array<uint32_t, 4> pieces{};
    std::size_t count = 0;
    std::size_t at = 0;
    while (count < pieces.size()) {
        at = text.find_first_not_of('.', at);
        if (at == std::string::npos)
            break;
        const std::size_t end = text.find('.', at);
        // When end is npos, the substring runs to the end of the text and the next
        // find_first_not_of stops the loop.
        pieces[count++] = static_cast<uint32_t>(ReadDecimal(std::string_view(text).substr(at, end - at)));
        at = end;
    }
    const uint32_t value = pieces[0] * 0x1000000u + pieces[1] * 0x10000u + pieces[2] * 0x100u + pieces[3];
    auto within = [value](uint32_t low, uint32_t high) { return value >= low && value <= high; };
    return within(0x0A000000u, 0x0AFFFFFFu) || within(0xAC100000u, 0xAC1FFFFFu) || within(0xC0A80000u, 0xC0A8FFFFu) ||
           within(0xA9FE0000u, 0xA9FEFFFFu);
}

std::string WizardDialog::IndexPage(const std::string& address, int32_t port, const std::string& camUrl)
{
    const std::string portText = std::to_string(port);
    std::string page = "<HTML>\r\n<HEAD>\r\n<TITLE>My Webcam</TITLE>\r\n</HEAD>\r\n<BODY>\r\n\r\n";
    page += "<P><H1>My Webcam</H1></P>\r\n\r\n";
    page += "<APPLET CODE=\"BrightowlApplet2.class\" CODEBASE=\"";
    page += "http://" + address + (port == 80 ? "" : ":" + portText) + "/\" WIDTH=\"320\" HEIGHT=\"240\">\r\n";
    page += "<PARAM NAME=\"SERVER\" VALUE=\"" + address + "\">\r\n";
    page += "<PARAM NAME=\"PORT\" VALUE=\"" + portText + "\">\r\n";
    page += "<PARAM NAME=\"URI\" VALUE=\"" + camUrl + "\">\r\n</APPLET>\r\n";
    page += "\n</BODY>\r\n</HTML>\r\n";
    return page;
}

} // namespace brightowl
