#pragma once

#include <optional>
#include <string>

namespace brightowl {

// How a hand-over to the desktop ended.
enum class OpenResult
{
    Opened,
    NotFound,  // the file, or the program to run, is not there
    NoProgram, // the desktop has nothing that opens it
};

// Opening files and web addresses with the desktop's default programs. The program's is Qt's
// desktop services; tests record. User-interface thread only.
class DesktopOpener
{
public:
    virtual ~DesktopOpener() = default;

    // A file, relative to the current directory, with the default program for its kind.
    virtual OpenResult OpenFile(const std::string& fileName) = 0;
    // A web address with the default browser.
    virtual OpenResult OpenAddress(const std::string& url) = 0;
    // The command line of the default program for HTML files, with its placeholder, or nothing
    // when there is none.
    virtual std::optional<std::string> HtmlHandlerCommand() = 0;
    // Starts a command line without waiting for it.
    virtual OpenResult RunDetached(const std::string& commandLine) = 0;
};

} // namespace brightowl
