#include "dialogs/LinkedDialog.h"

#include "dialogs/HyperlinkLabel.h"
#include "resources/DialogBuilder.h"

#include <QDialog>

namespace brightowl {

HyperlinkLabel* BuildLinkedDialog(QDialog& dialog, const DialogTemplate& dialogTemplate)
{
    HyperlinkLabel* link = nullptr;
    DialogBuilder::Build(dialog, dialogTemplate, [&link](const ControlTemplate& control, QWidget* owner) -> QWidget* {
        if (control.role != ControlRole::Link)
            return nullptr;
        link = new HyperlinkLabel(owner);
        return link;
    });
    if (link != nullptr)
        link->Attach();
    return link;
}

} // namespace brightowl
