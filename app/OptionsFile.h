#pragma once

#include <string>
#include <vector>

namespace brightowl {

// The live options file, $XDG_CONFIG_HOME/brightowl/brightowl.conf: one "name=value" a line, the
// names of the command line's options (live, users, tls-cert, tls-key, bind, max-clients,
// allow-origin, passthrough); blank lines and lines starting with '#' are skipped. Plain C++, no Qt.
struct OptionsFile
{
    struct Entry
    {
        std::string name;
        std::string value;
    };
    std::vector<Entry> entries; // in file order
    // "FILE:LINE: reason" for the first wrong line; empty when the file is right (or absent).
    std::string error;

    // A file that does not exist has no entries and no error.
    static OptionsFile Read(const std::string& path);
    static std::string DefaultPath();
    // The names the file takes.
    static const std::vector<std::string>& Names();
};

} // namespace brightowl
