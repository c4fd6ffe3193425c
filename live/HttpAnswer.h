#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace brightowl {

// An answer's status line and header lines, built up in order and ended with End().
class HttpAnswer
{
public:
    // "HTTP/1.1 <status> <reason>" (or HTTP/1.0 for an HTTP/1.0 request), then Date and Server.
    HttpAnswer(int status, int minorVersion, std::time_t now);

    HttpAnswer& Header(std::string_view name, std::string_view value);
    HttpAnswer& ContentLength(size_t length);
    // Cache-Control, Pragma and Expires that keep every cache and browser from reusing a picture.
    HttpAnswer& NoCache();
    // "Connection: keep-alive" or "Connection: close".
    HttpAnswer& Connection(bool keepAlive);
    // The head, with its blank line.
    std::string End();

    // The reason phrase of the statuses the server sends.
    static std::string_view Reason(int status);

private:
    std::string head_;
};

// An HTTP date (RFC 9110's IMF-fixdate): "Sun, 06 Nov 1994 08:49:37 GMT".
std::string HttpDate(std::time_t time);
// Reads an IMF-fixdate, the form every current client sends; none for anything else.
std::optional<std::time_t> ParseHttpDate(std::string_view text);

// The Content-Type of a file by its name's extension (without case); application/octet-stream
// for one the table does not know.
std::string_view ContentTypeFor(std::string_view path);

// "<seconds>.<microseconds>" as the X-Timestamp header carries a picture's time.
std::string TimestampText(long long microseconds);

} // namespace brightowl
