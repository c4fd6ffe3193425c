/*
 * Builds the text of HTTP answer heads and the small values they carry. HttpAnswer appends the
 * status line, then Date and Server, then whatever headers the caller chains, and End adds the
 * blank line and hands the text over. Reason phrases, content types by extension, and the English
 * day and month names used by HttpDate and ParseHttpDate come from fixed tables here, so dates
 * never follow the locale.
 */
#include "live/HttpAnswer.h"

#include "live/HttpRequest.h"

#include <array>
#include <cstdio>
#include <utility>

namespace brightowl {

namespace {

// Searched in order by Reason; a status missing here goes out with the reason "Unknown".
constexpr std::array<std::pair<int, std::string_view>, 11> kReasons{{
    {200, "OK"},
    {304, "Not Modified"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {503, "Service Unavailable"},
}};

// Extensions are stored in lowercase; ContentTypeFor compares them without case, so "PNG" still
// finds image/png.
constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kContentTypes{{
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"txt", "text/plain; charset=utf-8"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"},
    {"webp", "image/webp"},
    {"pdf", "application/pdf"},
    {"wasm", "application/wasm"},
    {"m3u8", "application/vnd.apple.mpegurl"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
}};

// Indexed by tm_mon (0 for January) and tm_wday (0 for Sunday); ParseHttpDate recovers tm_mon from
// a month name's position here.
constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

} // namespace

HttpAnswer::HttpAnswer(int status, int minorVersion, std::time_t now)
{
    head_.reserve(256);
    // Any minor version other than 0 is answered as HTTP/1.1.
    head_ += minorVersion == 0 ? "HTTP/1.0 " : "HTTP/1.1 ";
    head_ += std::to_string(status);
    head_ += ' ';
    head_ += Reason(status);
    head_ += "\r\n";
    Header("Date", HttpDate(now));
    Header("Server", "Brightowl");
}

HttpAnswer& HttpAnswer::Header(std::string_view name, std::string_view value)
{
    head_ += name;
    head_ += ": ";
    head_ += value;
    head_ += "\r\n";
    return *this;
}

HttpAnswer& HttpAnswer::ContentLength(size_t length)
{
    return Header("Content-Length", std::to_string(length));
}

HttpAnswer& HttpAnswer::NoCache()
{
    return Header("Cache-Control", "no-cache, no-store, must-revalidate")
        .Header("Pragma", "no-cache")
        .Header("Expires", "0");
}

HttpAnswer& HttpAnswer::Connection(bool keepAlive)
{
    return Header("Connection", keepAlive ? "keep-alive" : "close");
}

std::string HttpAnswer::End()
{
    head_ += "\r\n";
    // The text is moved out rather than copied; what head_ holds afterwards is unspecified.
    return std::move(head_);
}

std::string_view HttpAnswer::Reason(int status)
{
    for (const auto& [code, reason] : kReasons) {
        if (code == status)
            return reason;
    }
    return "Unknown";
}

std::string HttpDate(std::time_t time)
{
    // gmtime_r fills UTC fields, so the result does not depend on the local time zone.
    std::tm utc{};
    ::gmtime_r(&time, &utc);
    char text[40];
    // The modulo keeps each table index in range. Example: 784111777 gives "Sun, 06 Nov 1994
    // 08:49:37 GMT", 29 characters, well inside the 40-byte buffer.
    const int length = std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                                     kDays[static_cast<size_t>(utc.tm_wday) % 7].data(), utc.tm_mday,
                                     kMonths[static_cast<size_t>(utc.tm_mon) % 12].data(), utc.tm_year + 1900,
                                     utc.tm_hour, utc.tm_min, utc.tm_sec);
    return std::string(text, static_cast<size_t>(length));
}

std::optional<std::time_t> ParseHttpDate(std::string_view text)
{
    // "Sun, 06 Nov 1994 08:49:37 GMT", read by hand: strptime's day and month names follow the
    // program's locale, which the window sets from the user's.
    if (text.size() != 29 || text.substr(3, 2) != ", " || text.substr(25) != " GMT")
        return std::nullopt;
    // Reads exactly `digits` decimal digits from `at`; any non-digit voids the date. For "1994" at
    // 12 the value grows 1, 19, 199, 1994.
    const auto number = [&text](size_t at, size_t digits) -> std::optional<int> {
        int value = 0;
        for (size_t i = at; i < at + digits; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    std::tm utc{};
    // Fixed offsets of the layout: day at 5, month name at 8, year at 12, hour at 17, minute at
    // 20, second at 23. The weekday name is neither checked nor used.
    const std::optional<int> day = number(5, 2), year = number(12, 4), hour = number(17, 2), minute = number(20, 2),
                             second = number(23, 2);
    size_t month = 0;
    while (month < kMonths.size() && kMonths[month] != text.substr(8, 3))
        ++month;
    // Every field and separator is checked before any tm field is set, so a bad date returns
    // without a partial result.
    if (!day || !year || !hour || !minute || !second || month == kMonths.size() || text[7] != ' ' || text[11] != ' ' ||
        text[16] != ' ' || text[19] != ':' || text[22] != ':')
        return std::nullopt;
    utc.tm_mday = *day;
    utc.tm_mon = static_cast<int>(month);
    utc.tm_year = *year - 1900;
    utc.tm_hour = *hour;
    utc.tm_min = *minute;
    utc.tm_sec = *second;
    // timegm reads the fields as UTC, where mktime would apply the local zone; like mktime it
    // normalizes out-of-range values instead of refusing them.
    return ::timegm(&utc);
}

std::string_view ContentTypeFor(std::string_view path)
{
    // Only a dot after the last slash counts: "dir.v2/readme" has no extension, and "a/b.tar.gz"
    // gives "gz".
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        const std::string_view extension = path.substr(dot + 1);
        for (const auto& [known, type] : kContentTypes) {
            if (EqualsNoCase(extension, known))
                return type;
        }
    }
    return "application/octet-stream";
}

std::string TimestampText(long long microseconds)
{
    char text[32];
    // Splits into whole seconds and a six-digit fraction: 2500000 becomes "2.500000".
    const int length = std::snprintf(text, sizeof text, "%lld.%06lld", microseconds / 1000000, microseconds % 1000000);
    return std::string(text, static_cast<size_t>(length));
}

} // namespace brightowl
