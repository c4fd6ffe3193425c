#pragma once

#include "common/DesktopOpener.h"

#include <QUrl>

#include <functional>

namespace brightowl {

// The desktop opener on Qt's desktop services, the freedesktop.org default application for
// text/html and detached processes. The hand-over of a URL to the desktop is the seam: the program
// passes QDesktopServices::openUrl, tests a recorder. User-interface thread only.
class QtDesktopOpener : public DesktopOpener
{
public:
    using UrlOpener = std::function<bool(const QUrl&)>;

    explicit QtDesktopOpener(UrlOpener openUrl);

    OpenResult OpenFile(const std::string& fileName) override;
    OpenResult OpenAddress(const std::string& url) override;
    std::optional<std::string> HtmlHandlerCommand() override;
    OpenResult RunDetached(const std::string& commandLine) override;

private:
    UrlOpener openUrl_;
};

} // namespace brightowl
