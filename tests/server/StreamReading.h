#pragma once

#include "tests/server/LoopbackPair.h"

#include <optional>
#include <regex>
#include <string>

namespace brightowl::test {

// Reads bytes up to and including the first occurrence of end; none when the stream closes or
// stalls first (timeoutMs for each read).
inline std::optional<std::string> ReadThrough(Socket& socket, const std::string& end, int timeoutMs)
{
    std::string bytes;
    while (bytes.size() < 4096) {
        const std::string next = ReadExactly(socket, 1, timeoutMs);
        if (next.empty())
            return std::nullopt;
        bytes += next;
        if (bytes.size() >= end.size() && bytes.compare(bytes.size() - end.size(), end.size(), end) == 0)
            return bytes;
    }
    return std::nullopt;
}

// One part of a camera stream whose header and first delimiter line have been read: its picture,
// after checking its layout and the line end and delimiter line after it; none on anything else.
inline std::optional<std::string> ReadPart(Socket& socket, const std::string& delimiter, int timeoutMs = 5000)
{
    const std::optional<std::string> header = ReadThrough(socket, "\r\n\r\n", timeoutMs);
    std::smatch match;
    if (!header ||
        !std::regex_match(*header, match, std::regex("Content-Type: image/jpeg\r\nContent-Length: ([0-9]+)\r\n\r\n")))
        return std::nullopt;
    const size_t length = std::stoul(match[1].str());
    std::string picture = ReadExactly(socket, length, timeoutMs);
    if (picture.size() != length || ReadExactly(socket, 2 + delimiter.size(), timeoutMs) != "\r\n" + delimiter)
        return std::nullopt;
    return picture;
}

} // namespace brightowl::test
