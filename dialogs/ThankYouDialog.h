#pragma once

#include <QDialog>

namespace brightowl {

class DesktopOpener;
class HyperlinkLabel;

// The closing dialog, shown once as the program's last window: thanks and the link to the maker's
// site. User-interface thread only; built on the stack and run with exec().
class ThankYouDialog : public QDialog
{
    Q_OBJECT

public:
    // The link opens its address with opener, which must outlive the dialog.
    explicit ThankYouDialog(DesktopOpener& opener, QWidget* parent = nullptr);
    HyperlinkLabel& Link();

protected:
    void showEvent(QShowEvent* event) override;

private:
    HyperlinkLabel* link_ = nullptr;
};

} // namespace brightowl
