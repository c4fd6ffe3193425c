#pragma once

class QDialog;

namespace brightowl {

class DesktopOpener;
struct DialogTemplate;
class HyperlinkLabel;

// The exchange the about, closing and wizard dialogs share: builds the dialog from its template with
// control 1019 made as a hyperlink label, and attaches the label before the dialog is first shown.
// The label opens its address with opener, which must outlive the dialog. Returns the label, owned by
// the dialog. User-interface thread only.
HyperlinkLabel* BuildLinkedDialog(QDialog& dialog, const DialogTemplate& dialogTemplate, DesktopOpener& opener);

} // namespace brightowl
