/*
 * Holds the constant templates of the program's five dialogs and the two lookups over them.
 * FindDialogTemplate maps a DialogId to its template. ControlName maps a role to the object name
 * that DialogBuilder gives the widget and that FindControl searches for. All texts are
 * string_views into literals and all arrays are constexpr, so the references and spans handed out
 * stay valid for the whole run. Each array's order is the tab order the builder sets, and the
 * first focusable control in it gets the focus when the dialog opens.
 */
#include "resources/DialogTemplate.h"

#include <array>

namespace brightowl {
namespace {

using enum ControlKind;
using enum ControlRole;

// Only the wizard's two long labels use this style. Because their boxes are at least two lines
// high, the builder also wraps them.
constexpr uint32_t kCentredText = style::kStaticCentre;

// These are the texts of the Link labels. A dialog's control factory may replace the default
// QLabel for them.
constexpr std::string_view kMakerSite = "http://www.quillmoor.example/brightowl/";
constexpr std::string_view kMakerFaq = "http://www.quillmoor.example/brightowl/faq.html";

// Positions are in dialog units, not pixels. With base units of 7×16, the 50×14 OK button scales
// to (350+2)/4 = 88 by (224+4)/8 = 28 pixels. OK and Cancel are listed first although they sit at
// the bottom. Labels default to no focus, so OK is first in the tab order and opens with the
// focus.
constexpr std::array kSetupControls = {
    ControlTemplate{Ok, 1, DefaultPushButton, "OK", 37, 111, 50, 14},
    ControlTemplate{Cancel, 2, PushButton, "Cancel", 153, 111, 50, 14},
    ControlTemplate{None, kNoId, Label, "HTTP Server:", 7, 8, 51, 8},
    ControlTemplate{LogConnections, 1005, CheckBox, "Log Connections", 93, 19, 98, 13},
    ControlTemplate{None, kNoId, Label, "Image Processing:", 7, 73, 61, 11},
    ControlTemplate{None, kNoId, Label, "JPEG Quality:", 20, 89, 44, 8},
    ControlTemplate{JpegQuality, 1007, Edit, "", 67, 87, 24, 14},
    ControlTemplate{None, kNoId, Label, "%", 93, 89, 17, 9},
    ControlTemplate{MaxClients, 1008, Edit, "", 142, 35, 33, 14},
    ControlTemplate{None, kNoId, Label, "Maximum Simultaneous Connections:", 17, 38, 118, 8},
    ControlTemplate{None, kNoId, Label, "Port:", 17, 23, 16, 8},
    ControlTemplate{Port, 1012, Edit, "", 40, 20, 41, 13},
    ControlTemplate{None, kNoId, Label, "Webcam URL:", 17, 56, 52, 8},
    ControlTemplate{CamUrl, 1014, Edit, "", 72, 55, 164, 13},
};

// The combo box's 300-unit height includes its open list; the builder replaces it with the closed
// box's size hint.
constexpr std::array kDriverSelectControls = {
    ControlTemplate{Ok, 1, DefaultPushButton, "Ok", 20, 30, 40, 15},
    ControlTemplate{Cancel, 2, PushButton, "Cancel", 150, 30, 40, 15},
    ControlTemplate{Drivers, 1000, ComboBox, "", 5, 5, 200, 300},
};

// The long labels are 27 and 24 units high, which is at least twice the 8-unit line, so they are
// word-wrapped. The 210-wide one-line label is instead widened to its text if needed, clipped to
// the dialog's width. The icon's text "106" is parsed as its resource number.
constexpr std::array kWizardControls = {
    ControlTemplate{Ok, 1, DefaultPushButton, "OK", 230, 96, 50, 14},
    ControlTemplate{Cancel, 2, PushButton, "Cancel", 230, 113, 50, 14},
    ControlTemplate{None, kNoId, Icon, "106", 14, 99, 21, 20},
    ControlTemplate{Address, 1017, Edit, "", 112, 96, 110, 14},
    ControlTemplate{None, kNoId, Label, "Your IP Address:", 52, 99, 56, 8},
    ControlTemplate{None, kNoId, Label,
                    "Welcome to Brightowl!\nThis wizard is designed to help you setup your webcam.  It will "
                    "automatically generate an appropriate index page for you.",
                    28, 13, 235, 27, kCentredText},
    ControlTemplate{Port, 1018, Edit, "", 112, 112, 110, 14},
    ControlTemplate{None, kNoId, Label, "Your Port Number:", 46, 114, 61, 8},
    ControlTemplate{None, kNoId, Label,
                    "Enter your IP address and what port number you would like to use for your webcam.  The "
                    "below values do not need to be changed unless you are behind a firewall and/or have "
                    "multiple IP addresses.",
                    25, 41, 242, 24, kCentredText},
    ControlTemplate{None, kNoId, Label, "If you are behind a firewall, you may find your IP address by visiting", 39,
                    70, 210, 8},
    ControlTemplate{Link, 1019, Label, kMakerFaq, 66, 80, 156, 8},
};

// Only this dialog's icon has a role, so only it can be found with FindControl. Unless a factory
// supplies a focusable widget, OK is the only control in the tab order.
constexpr std::array kAboutControls = {
    ControlTemplate{None, kNoId, Label, "Brightowl v1.2", 53, 20, 70, 9},
    ControlTemplate{None, kNoId, Label, "Copyright (C) 2026 Quillmoor", 30, 44, 126, 8},
    ControlTemplate{ProgramIcon, 1015, Icon, "106", 23, 15, 21, 20},
    ControlTemplate{Ok, 1, DefaultPushButton, "OK", 128, 8, 50, 14},
    ControlTemplate{Link, 1019, Label, kMakerSite, 46, 54, 92, 8},
};

// The link comes last in the array, but its y of 47 places it between the sentences at 37 and 57.
constexpr std::array kThankYouControls = {
    ControlTemplate{Ok, 1, DefaultPushButton, "Thank You!", 80, 72, 50, 14},
    ControlTemplate{None, kNoId, Label, "Thank you for using Brightowl v1.2!", 41, 20, 118, 8},
    ControlTemplate{None, kNoId, Icon, "106", 13, 14, 21, 20},
    ControlTemplate{None, kNoId, Label, "If you enjoyed using Brightowl, please visit", 35, 37, 139, 8},
    ControlTemplate{None, kNoId, Label, "and consider donating to the development effort.", 35, 57, 154, 8},
    ControlTemplate{Link, 1019, Label, kMakerSite, 35, 47, 88, 8},
};

// The fields follow DialogTemplate's order: resource, caption, x, y, width, height, fontPoints,
// controls. A fontPoints of 0, as in the driver dialog, keeps the desktop's own font.
constexpr DialogTemplate kSetup{"SETUPDIALOG", "Server Setup", 0, 0, 249, 132, 8, kSetupControls};
constexpr DialogTemplate kDriverSelect{"DRIVERSELECT", "Select Driver", 20, 20, 210, 50, 0, kDriverSelectControls};
constexpr DialogTemplate kWizard{"111", "Setup Wizard", 0, 0, 287, 141, 8, kWizardControls};
constexpr DialogTemplate kAbout{"105", "About", 0, 0, 186, 73, 8, kAboutControls};
constexpr DialogTemplate kThankYou{"110", "Thank You!", 0, 0, 211, 93, 8, kThankYouControls};

} // namespace

// None maps to the empty name, and FindControl returns nullptr for it. The names must differ
// within a dialog, because findChild returns a single widget.
std::string_view ControlName(ControlRole role)
{
    switch (role) {
    case None:
        return "";
    case Ok:
        return "ok";
    case Cancel:
        return "cancel";
    case LogConnections:
        return "logConnections";
    case JpegQuality:
        return "jpegQuality";
    case MaxClients:
        return "maxClients";
    case Port:
        return "port";
    case CamUrl:
        return "camUrl";
    case Drivers:
        return "drivers";
    case Address:
        return "address";
    case ProgramIcon:
        return "programIcon";
    case Link:
        return "link";
    }
    // This is reached only for a value outside the enumerators, for example a cast integer.
    return "";
}

// Every member of kDialogIds has a case here. The fallback to the setup template covers values
// outside the enum.
const DialogTemplate& FindDialogTemplate(DialogId dialog)
{
    switch (dialog) {
    case DialogId::Setup:
        return kSetup;
    case DialogId::DriverSelect:
        return kDriverSelect;
    case DialogId::Wizard:
        return kWizard;
    case DialogId::About:
        return kAbout;
    case DialogId::ThankYou:
        return kThankYou;
    }
    return kSetup;
}

} // namespace brightowl
