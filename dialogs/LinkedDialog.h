#pragma once

#include "dialogs/CentredDialog.h"
#include "resources/DialogTemplate.h"

namespace brightowl {

class DesktopOpener;
class HyperlinkLabel;

// What the about, closing and wizard dialogs share: built from their template with the link control
// made as a hyperlink label, which is attached before the dialog is first shown, and centred when
// they open. The label opens its address with opener, which must outlive the dialog; the dialog
// owns the label. User-interface thread only.
class LinkedDialog : public CentredDialog
{
    Q_OBJECT

public:
    LinkedDialog(DialogId dialog, DesktopOpener& opener, QWidget* parent);
    HyperlinkLabel& Link();

private:
    HyperlinkLabel* link_ = nullptr;
};

} // namespace brightowl
