#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace brightowl {

// The text styles of a label that the builder turns into its alignment, with the values the templates
// were written in.
namespace style {
inline constexpr uint32_t kStaticCentre = 0x0001;      // centred text
inline constexpr uint32_t kStaticRight = 0x0002;       // right-aligned text
inline constexpr uint32_t kStaticCentreImage = 0x0200; // vertically centred text
} // namespace style

enum class ControlKind
{
    PushButton,
    DefaultPushButton,
    CheckBox,
    Label,
    Edit,
    ComboBox,
    Icon
};

// What a control is for. The dialogs and their tests find a control by its role, never by its id;
// the builder names each widget after its role and wires Ok and Cancel to accept and reject.
enum class ControlRole
{
    None, // a label or icon that nothing refers to
    Ok,
    Cancel,
    LogConnections,
    JpegQuality,
    MaxClients,
    Port,
    CamUrl,
    Drivers,
    Address,
    ProgramIcon,
    Link,
};

// The widget's object name for a role; empty for None.
std::string_view ControlName(ControlRole role);

// A control without an id of its own.
inline constexpr int kNoId = -1;

// One control of a dialog template; position and size in dialog units. The id is the control's
// number in the system's resources, kept beside its role.
struct ControlTemplate
{
    ControlRole role = ControlRole::None;
    int id = kNoId;
    ControlKind kind = ControlKind::Label;
    std::string_view text; // for an icon: the icon's resource number
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    uint32_t style = 0; // for a label: the style bits above
};

// The program's dialogs, the one key their templates are looked up by.
enum class DialogId
{
    Setup,
    DriverSelect,
    Wizard,
    About,
    ThankYou
};

inline constexpr std::array kDialogIds = {DialogId::Setup, DialogId::DriverSelect, DialogId::Wizard, DialogId::About,
                                          DialogId::ThankYou};

// A dialog template as the program's resources hold it: the controls are in template order,
// which is also the tab order.
struct DialogTemplate
{
    std::string_view resource; // the system's resource name or number of the template
    std::string_view caption;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int fontPoints = 0; // 0: the system's dialog font
    std::span<const ControlTemplate> controls;
};

const DialogTemplate& FindDialogTemplate(DialogId dialog);

} // namespace brightowl
