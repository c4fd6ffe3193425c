#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brightowl {

// The most a request head may take, request line and header lines together: a longer one is
// answered 431 without being read further.
inline constexpr size_t kMaxRequestHeadBytes = 8192;
// The most header lines a request head may carry.
inline constexpr size_t kMaxRequestHeaders = 100;

// One request's head as the live server reads it: the request line and the header lines.
struct HttpRequest
{
    std::string method; // as sent: methods are case-sensitive
    std::string target;
    int minorVersion = 1; // HTTP/1.x
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header of that name, compared without case; none when it is absent.
    std::optional<std::string_view> Header(std::string_view name) const;
    // Whether the connection stays open after the answer: HTTP/1.1 unless "Connection: close",
    // HTTP/1.0 only with "Connection: keep-alive".
    bool KeepAlive() const;
    // Whether a body follows the head (Content-Length above 0, or any Transfer-Encoding).
    bool HasBody() const;
};

enum class HeadStatus
{
    Incomplete, // more bytes are needed
    Complete,
    Malformed, // 400
    TooLarge   // 431
};

struct HeadParse
{
    HeadStatus status = HeadStatus::Incomplete;
    // With Complete: the bytes the head took, its blank line included.
    size_t length = 0;
};

// Reads one request head from the start of bytes. Lines end in CRLF or a bare LF; empty lines
// before the request line are skipped, as RFC 9112 allows. Header lines folded over several lines
// are refused. request is filled only when the head is complete.
HeadParse ParseRequestHead(std::string_view bytes, HttpRequest& request);

// True when a and b are equal but for the case of ASCII letters.
bool EqualsNoCase(std::string_view a, std::string_view b);

} // namespace brightowl
