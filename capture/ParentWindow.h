#pragma once

class QWidget;

namespace brightowl {

// The window that capture windows and the drivers' dialogs are made as children of: a widget of the
// program's user interface, or none. The Qt-free core only hands it on and never looks inside.
using ParentWindow = QWidget;

} // namespace brightowl
