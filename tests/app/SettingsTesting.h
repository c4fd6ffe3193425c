/*
 * Both helpers sit in namespace brightowl so gtest finds them by argument-dependent lookup when
 * asserting on Settings values.
 */
#pragma once

#include "common/Settings.h"

#include <ostream>

namespace brightowl {

// Lets tests compare and print whole Settings records.
inline bool operator==(const Settings& a, const Settings& b)
{
    return a.logFlag == b.logFlag && a.driverIndex == b.driverIndex && a.jpegQuality == b.jpegQuality &&
           a.maxClients == b.maxClients && a.port == b.port && a.camUrl == b.camUrl;
}

// Quotes camUrl so an empty or space-padded URL stays visible in failure messages.
inline void PrintTo(const Settings& s, std::ostream* os)
{
    *os << "{log " << s.logFlag << ", driver " << s.driverIndex << ", quality " << s.jpegQuality << ", clients "
        << s.maxClients << ", port " << s.port << ", camUrl \"" << s.camUrl << "\"}";
}

} // namespace brightowl
