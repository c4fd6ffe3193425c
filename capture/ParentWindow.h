#pragma once

namespace brightowl {

// The window that the preview and the camera's dialogs are made as children of, as the user
// interface defines it (capture/qt/QtParentWindow holds a widget). The Qt-free core only hands it on.
class ParentWindow
{
public:
    virtual ~ParentWindow() = default;
};

} // namespace brightowl
