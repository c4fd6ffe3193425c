#pragma once

#include "capture/ParentWindow.h"

#include <QPointer>
#include <QWidget>

namespace brightowl {

// A widget as the parent window the capture core hands on to the preview and the camera's
// dialogs. Holds the widget weakly: once Qt has destroyed it, it is none. User-interface thread.
class QtParentWindow final : public ParentWindow
{
public:
    explicit QtParentWindow(QWidget* widget) : widget_(widget) {}

    QWidget* Widget() const { return widget_; }

    // The widget behind a parent window that the Qt side made; none for none or any other kind.
    static QWidget* WidgetOf(ParentWindow* parent)
    {
        const auto* qt = dynamic_cast<const QtParentWindow*>(parent);
        return qt != nullptr ? qt->Widget() : nullptr;
    }

private:
    QPointer<QWidget> widget_;
};

} // namespace brightowl
