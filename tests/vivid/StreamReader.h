#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brightowl::vivid {

struct StreamPart
{
    std::string statusLine;
    std::vector<uint8_t> jpeg;
    std::string fault; // empty when the part (or, for part -1, a 200 answer) came
};

// Asks the server on 127.0.0.1 for the path over a real socket and reads its multipart answer up to
// the part with the given number (0 the first); -1 reads only as far as the status line.
StreamPart ReadStreamPart(uint16_t port, const std::string& path, int partIndex);

} // namespace brightowl::vivid
