#pragma once

#include <cstdlib>
#include <filesystem>

namespace brightowl {

// The user's configuration folder: $XDG_CONFIG_HOME, or ~/.config when it is unset or relative
// (a relative one is to be ignored, as the XDG base directory rules say).
inline std::filesystem::path ConfigHome()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return config;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "") / ".config";
}

} // namespace brightowl
