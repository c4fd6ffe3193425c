/*
 * Holds the request targets the path mapping is tried with, each with the path under www/ it
 * should give or no value where it is refused, and a printer so that gtest shows a case as its
 * target and result. The table expects that the first character of the target is dropped, that %XX
 * escapes are decoded in either case, that bad escapes and any ".." after decoding are refused,
 * and that %00 ends the path.
 */
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace brightowl::test {

// A request target and what the path mapping makes of it; shared by both servers' tests.
struct PathCase
{
    // Becomes the instance's test name in RequestPathTest, so it must be unique and usable as a
    // gtest name.
    const char* name;
    std::string target;
    std::optional<std::string> mapped; // none: refused
};

// gtest finds this by argument-dependent lookup and uses it in failure messages in place of raw
// bytes.
inline void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << c.target << " -> " << (c.mapped ? *c.mapped : std::string("(refused)"));
}

// The targets the path mapping is tried with: plain paths, escapes, and every traversal trick.
inline std::vector<PathCase> PathCases()
{
    return {PathCase{"Root", "/", "www/"},
            PathCase{"PlainFile", "/index.html", "www/index.html"},
            PathCase{"EscapedSpace", "/a%20b.html", "www/a b.html"},
            PathCase{"EscapesBothCases", "/%41%62c", "www/Abc"},
            PathCase{"UpperCaseHexDigits", "/%4A%4a", "www/JJ"},
            PathCase{"EscapeMissingDigit", "/a%2", std::nullopt},
            PathCase{"EscapeAtEnd", "/a%", std::nullopt},
            PathCase{"EscapeBadSecondDigit", "/a%2G.html", std::nullopt},
            PathCase{"EscapeBadFirstDigit", "/a%g1", std::nullopt},
            PathCase{"DotDot", "/../secret.txt", std::nullopt},
            PathCase{"EscapedDotDot", "/%2e%2e/secret.txt", std::nullopt},
            PathCase{"DotDotInsideName", "/a..b.html", std::nullopt},
            PathCase{"DotDotAfterEscapedDot", "/.%2e/x", std::nullopt},
            PathCase{"AbsoluteAddress", "http://h/pic.jpg", "www/pic.jpg"},
            PathCase{"AbsoluteAddressSlashAtEight", "http://h/x", "www/x"},
            PathCase{"AbsoluteAddressWithoutPath", "http://host", "www/ttp://host"},
            PathCase{"HttpInQuery", "/x?u=http://a/b", "www//a/b"},
            PathCase{"QueryStaysInPath", "/video?x=1", "www/video?x=1"},
            PathCase{"FirstCharacterDropped", "video", "www/ideo"},
            PathCase{"EscapedZeroEndsPath", "/a%00b", "www/a"},
            PathCase{"DotsAfterZeroIgnored", "/a%00..", "www/a"},
            PathCase{"UpperCaseSchemeIsNoScheme", "HTTP://h/x", "www/TTP://h/x"},
            PathCase{"PlusAndBackslashKept", "/a+b\\c:d", "www/a+b\\c:d"},
            PathCase{"SingleDotsAllowed", "/./a.b/c", "www/./a.b/c"}};
}

} // namespace brightowl::test
