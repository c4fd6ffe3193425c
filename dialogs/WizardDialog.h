#pragma once

#include "dialogs/LinkedDialog.h"

#include <cstdint>
#include <string>

namespace brightowl {

class DialogHost;

// The Setup Wizard: shows this computer's IPv4 address and the port, and on OK stores the port and
// writes "www/index.html", the page that points the viewing applet at this server, then applies and
// saves the settings. User-interface thread only; built on the stack and run with exec().
class WizardDialog : public LinkedDialog
{
    Q_OBJECT

public:
    // Shows the first of the host's addresses.
    WizardDialog(DialogHost& host, QWidget* parent);
    ~WizardDialog() override;

    void accept() override;

    // Whether a dotted address text lies in 10/8, 172.16/12, 192.168/16 or 169.254/16; the pieces
    // are read as loosely as the user may type them.
    static bool IsPrivateAddress(const std::string& address);
    // The index page for an address, port and camera path.
    static std::string IndexPage(const std::string& address, int32_t port, const std::string& camUrl);

private:
    void FillControls();

    DialogHost& host_;
};

} // namespace brightowl
