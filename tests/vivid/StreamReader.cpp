/*
 * Fetches one multipart part from a local HTTP server over a real TCP socket. ReadStreamPart sends
 * an HTTP/1.0 GET and keeps appending received bytes to one buffer. It checks the status line
 * once, then lets NextPart cut out complete bodies by their Content-Length until it reaches the
 * wanted index. All waiting is bounded by a 30-second deadline.
 */
#include "tests/vivid/StreamReader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace brightowl::vivid {

namespace {

constexpr auto kReadTime = std::chrono::seconds(30);
constexpr std::string_view kLengthField = "Content-Length: ";

// Closes the descriptor on every return path of ReadStreamPart.
struct Socket
{
    int fd = -1;
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The part's JPEG when 'buffer' holds all of it; advances 'from' past it.
bool NextPart(const std::string& buffer, size_t& from, std::vector<uint8_t>& jpeg)
{
    // The search starts at 'from', so parts already consumed are not found again.
    const size_t field = buffer.find(kLengthField, from);
    if (field == std::string::npos)
        return false;
    const size_t bodyStart = buffer.find("\r\n\r\n", field);
    if (bodyStart == std::string::npos)
        return false;
    // Example: the field at 100 and the blank line at 130 with length 5000 give a body of bytes
    // 134 to 5133; the buffer needs at least 5134 bytes, and 'from' becomes 5134.
    const long length = std::strtol(buffer.c_str() + field + kLengthField.size(), nullptr, 10);
    const size_t begin = bodyStart + 4;
    // A zero, negative or unparsable length, or a body not yet fully received, consumes nothing.
    if (length <= 0 || buffer.size() < begin + static_cast<size_t>(length))
        return false;
    jpeg.assign(buffer.begin() + static_cast<std::ptrdiff_t>(begin),
                buffer.begin() + static_cast<std::ptrdiff_t>(begin + static_cast<size_t>(length)));
    from = begin + static_cast<size_t>(length);
    return true;
}

} // namespace

StreamPart ReadStreamPart(uint16_t port, const std::string& path, int partIndex)
{
    StreamPart part;
    Socket socket{::socket(AF_INET, SOCK_STREAM, 0)};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (socket.fd < 0 || ::connect(socket.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        part.fault = "cannot connect to port " + std::to_string(port);
        return part;
    }
    const std::string request = "GET " + path + " HTTP/1.0\r\n\r\n";
    if (::send(socket.fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        part.fault = "cannot send the request";
        return part;
    }
    std::string buffer;
    size_t from = 0;
    int index = 0;
    const auto deadline = std::chrono::steady_clock::now() + kReadTime;
    while (std::chrono::steady_clock::now() < deadline) {
        // The status line is judged only once, after its CRLF has arrived.
        if (part.statusLine.empty() && buffer.find("\r\n") != std::string::npos) {
            part.statusLine = buffer.substr(0, buffer.find("\r\n"));
            if (part.statusLine != "HTTP/1.0 200 OK") {
                part.fault = "answered \"" + part.statusLine + "\"";
                return part;
            }
            if (partIndex < 0)
                return part;
        }
        // Drains every complete part already buffered before waiting for more; jpeg is overwritten
        // each time, so it holds the requested part on return.
        while (!part.statusLine.empty() && NextPart(buffer, from, part.jpeg)) {
            if (index++ == partIndex)
                return part;
        }
        pollfd ready{socket.fd, POLLIN, 0};
        // A one-second poll timeout keeps the deadline checked even when no data arrives.
        if (::poll(&ready, 1, 1000) <= 0)
            continue;
        char chunk[65536];
        const ssize_t got = ::recv(socket.fd, chunk, sizeof chunk, 0);
        // A zero from recv means the server closed the connection; a negative value is an error.
        if (got <= 0) {
            part.fault = "the server closed the connection after " + std::to_string(index) + " part(s)";
            return part;
        }
        buffer.append(chunk, static_cast<size_t>(got));
    }
    part.fault = "no part " + std::to_string(partIndex) + " within " + std::to_string(kReadTime.count()) + " s";
    return part;
}

} // namespace brightowl::vivid
