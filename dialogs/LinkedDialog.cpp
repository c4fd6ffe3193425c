#include "dialogs/LinkedDialog.h"

#include "dialogs/HyperlinkLabel.h"
#include "resources/DialogBuilder.h"

#include <QDialog>

namespace brightowl {
namespace {

constexpr int kLinkId = 1019;

} // namespace

HyperlinkLabel* BuildLinkedDialog(QDialog& dialog, const DialogTemplate& dialogTemplate, DesktopOpener& opener)
{
    HyperlinkLabel* link = nullptr;
    auto makeLink = [&link, &opener](const ControlTemplate& control, QWidget* owner) -> QWidget* {
        if (control.id != kLinkId)
            return nullptr;
        link = new HyperlinkLabel(opener, owner);
        return link;
    };
    DialogBuilder::Build(dialog, dialogTemplate, makeLink);
    if (link != nullptr)
        link->Attach();
    return link;
}

} // namespace brightowl
