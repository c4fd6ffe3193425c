/*
 * Parses an HTTP/1.x request head from raw bytes and answers questions about it. ParseRequestHead
 * walks the bytes line by line, skips blank lines before the request line, checks the request line
 * and then each header line against RFC 9110's character rules, and stops at the first empty line.
 * It fills the caller's request only on success and otherwise reports the head as incomplete,
 * malformed or too large. Header, KeepAlive and HasBody then read the stored pairs, comparing
 * names and tokens without case.
 */
#include "live/HttpRequest.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace brightowl {

namespace {

// RFC 9110's token characters, of which methods and header names are made.
bool IsTokenChar(char c)
{
    // The cast keeps a byte above 0x7F from reaching isalnum as a negative value, which the C
    // library does not accept.
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenChar);
}

// Visible characters only: no spaces and no controls.
bool IsTarget(std::string_view text)
{
    // Bytes 0x21 to 0x7E and all bytes above 0x7F pass, so a UTF-8 target is accepted, while
    // space, tab, controls and DEL are refused.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u != 0x7F;
    });
}

std::string_view TrimSpaces(std::string_view text)
{
    // Only space and tab are trimmed, the white space HTTP allows around a field value.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// A line's field value: any visible character, space or tab, and bytes above 0x7F (obs-text).
bool IsFieldValue(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // From 0x20 upward everything passes except DEL; below 0x20 only tab does. An empty value
        // passes.
        return u >= 0x20 ? u != 0x7F : u == '\t';
    });
}

bool ParseRequestLine(std::string_view line, HttpRequest& request)
{
    // The method ends at the first space and the version starts after the last, so the target is
    // everything between. A line with one space has no target and fails; "GET /a b HTTP/1.1" gives
    // target "/a b", which IsTarget refuses for its space.
    const size_t firstSpace = line.find(' ');
    const size_t lastSpace = line.rfind(' ');
    if (firstSpace == std::string_view::npos || lastSpace == firstSpace)
        return false;
    const std::string_view method = line.substr(0, firstSpace);
    const std::string_view target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const std::string_view version = line.substr(lastSpace + 1);
    if (!IsToken(method) || !IsTarget(target))
        return false;
    // Exactly "HTTP/1." and one digit; "HTTP/1.0" maps to minor version 0, and any other digit to
    // 1.
    if (version.size() != 8 || version.substr(0, 7) != "HTTP/1." ||
        !std::isdigit(static_cast<unsigned char>(version[7])))
        return false;
    request.method = std::string(method);
    request.target = std::string(target);
    request.minorVersion = version[7] == '0' ? 0 : 1;
    return true;
}

bool ParseHeaderLine(std::string_view line, HttpRequest& request)
{
    // Splits at the first colon, so "Host: cam:8080" keeps its port in the value. The name is not
    // trimmed, so "Host :" fails IsToken because of its space.
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = TrimSpaces(line.substr(colon + 1));
    if (!IsToken(name) || !IsFieldValue(value))
        return false;
    request.headers.emplace_back(std::string(name), std::string(value));
    return true;
}

// Whether a comma-separated header value holds the token, compared without case.
bool HasToken(std::string_view list, std::string_view token)
{
    // For "Keep-Alive, close" and token "close", the first piece does not match, the prefix
    // through the comma is dropped, and " close" matches once trimmed. With no comma left,
    // substr(0, npos) takes the rest.
    while (!list.empty()) {
        const size_t comma = list.find(',');
        if (EqualsNoCase(TrimSpaces(list.substr(0, comma)), token))
            return true;
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

} // namespace

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    // Lengths are compared first, then each byte is lowered as unsigned char.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<std::string_view> HttpRequest::Header(std::string_view name) const
{
    // Searched in arrival order, so a repeated header yields its first value.
    for (const auto& [key, value] : headers) {
        if (EqualsNoCase(key, name))
            return std::string_view(value);
    }
    return std::nullopt;
}

bool HttpRequest::KeepAlive() const
{
    // A missing Connection header reads as empty and holds no token: HTTP/1.0 then closes, while
    // HTTP/1.1 stays open.
    const std::string_view connection = Header("Connection").value_or("");
    if (minorVersion == 0)
        return HasToken(connection, "keep-alive");
    return !HasToken(connection, "close");
}

bool HttpRequest::HasBody() const
{
    if (Header("Transfer-Encoding"))
        return true;
    const std::optional<std::string_view> length = Header("Content-Length");
    if (!length)
        return false;
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), value);
    // A Content-Length that is not one clean unsigned number, such as "", "12x" or "-1", also
    // counts as a body; only a clean 0 means none.
    return error != std::errc() || end != length->data() + length->size() || value > 0;
}

HeadParse ParseRequestHead(std::string_view bytes, HttpRequest& request)
{
    // Parsed into a local so that the caller's request is left untouched unless the head is
    // complete.
    HttpRequest parsed;
    bool haveRequestLine = false;
    size_t position = 0;
    for (;;) {
        // With no line feed yet, the head is Incomplete while shorter than kMaxRequestHeadBytes
        // and TooLarge once it reaches that size; a line feed at or past that offset means the
        // bytes already exceed it.
        const size_t lineFeed = bytes.find('\n', position);
        if (lineFeed == std::string_view::npos || lineFeed >= kMaxRequestHeadBytes)
            return {bytes.size() >= kMaxRequestHeadBytes ? HeadStatus::TooLarge : HeadStatus::Incomplete, 0};
        std::string_view line = bytes.substr(position, lineFeed - position);
        position = lineFeed + 1;
        // Dropping one trailing CR lets both CRLF and a bare LF end a line.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!haveRequestLine) {
            if (line.empty())
                continue;
            if (!ParseRequestLine(line, parsed))
                return {HeadStatus::Malformed, 0};
            haveRequestLine = true;
            continue;
        }
        // The first empty line after the request line ends the head; position then lies just past
        // it and becomes the reported length.
        if (line.empty())
            break;
        // A line that starts with white space continues the one before: obsolete, and refused.
        if (line.front() == ' ' || line.front() == '\t' || !ParseHeaderLine(line, parsed))
            return {HeadStatus::Malformed, 0};
        // Checked after each line is added, so the 101st header line is refused.
        if (parsed.headers.size() > kMaxRequestHeaders)
            return {HeadStatus::TooLarge, 0};
    }
    request = std::move(parsed);
    // For "GET / HTTP/1.1\r\nHost: a\r\n\r\n" the length is 16 + 9 + 2 = 27 bytes, which the
    // caller drains from its input.
    return {HeadStatus::Complete, position};
}

} // namespace brightowl
