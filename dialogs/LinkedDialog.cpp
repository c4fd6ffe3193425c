/*
 * Builds the dialog from its template, with the builder's callback making the link control a
 * HyperlinkLabel parented to its owner and remembered in link_, then attaches that label once all
 * controls exist.
 */
#include "dialogs/LinkedDialog.h"

#include "dialogs/HyperlinkLabel.h"
#include "resources/DialogBuilder.h"

namespace brightowl {

LinkedDialog::LinkedDialog(DialogId dialog, DesktopOpener& opener, QWidget* parent) : CentredDialog(parent)
{
    DialogBuilder::Build(*this, FindDialogTemplate(dialog),
                         [this, &opener](const ControlTemplate& control, QWidget* owner) -> QWidget* {
                             if (control.role != ControlRole::Link)
                                 return nullptr;
                             link_ = new HyperlinkLabel(opener, owner);
                             return link_;
                         });
    link_->Attach();
}

HyperlinkLabel& LinkedDialog::Link()
{
    return *link_;
}

} // namespace brightowl
