#pragma once

#include <QDialog>

namespace brightowl {

// A dialog that opens centred over its owner, or on the screen when there is no owner or it is hidden
// or minimised. User-interface thread only.
class CentredDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CentredDialog(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace brightowl
