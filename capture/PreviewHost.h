#pragma once

#include "capture/ParentWindow.h"
#include "capture/PreviewSink.h"

#include <cstdint>

namespace brightowl {

// Shows the live preview in the user interface: the program's preview widget, or a test's stand-in.
class PreviewHost
{
public:
    virtual ~PreviewHost() = default;
    // Makes the preview as a child of parent at x, y with the given size and answers where its
    // frames go, or none when it cannot be made. A preview made before is replaced. The sink stays
    // the host's, valid for as long as the host.
    virtual PreviewSink* Show(ParentWindow* parent, int32_t x, int32_t y, int32_t width, int32_t height) = 0;
};

} // namespace brightowl
