#pragma once

#include <QDialog>

namespace brightowl {

class DesktopOpener;
class HyperlinkLabel;

// The About box: name, a second line, the icon and the link to the maker's site.
// User-interface thread only; built on the stack and run with exec().
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    // The link opens its address with opener, which must outlive the dialog.
    explicit AboutDialog(DesktopOpener& opener, QWidget* parent = nullptr);
    HyperlinkLabel& Link();

protected:
    void showEvent(QShowEvent* event) override;

private:
    HyperlinkLabel* link_ = nullptr;
};

} // namespace brightowl
