#pragma once

#include <QDialog>

class QComboBox;

namespace brightowl {

class DialogHost;
class DriverList;

// The Select Driver dialog: lists the installed capture drivers, and on OK stores the chosen index
// in the host's settings, connects it, fits the main window to the new video and saves.
// User-interface thread only; built on the stack and run with exec().
class DriverSelectDialog : public QDialog
{
    Q_OBJECT

public:
    // The drivers of the host's list.
    DriverSelectDialog(DialogHost& host, QWidget* parent);
    ~DriverSelectDialog() override;

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillList();

    DialogHost& host_;
    DriverList& drivers_;
    QComboBox* list_ = nullptr;
};

} // namespace brightowl
