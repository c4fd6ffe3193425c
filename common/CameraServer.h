#pragma once

#include <cstdint>
#include <string>

namespace brightowl {

// StartServer's and StopServer's result, with the numbers the window knows them by.
enum class ServerResult : int32_t
{
    Done = 0,
    Failed = -1
};

// What the main window asks of a camera server, whichever one it runs: the classic HTTP/1.0 server
// or the live one. Every operation runs on the user-interface thread.
class CameraServer
{
public:
    virtual ~CameraServer() = default;

    // For connections accepted afterwards.
    virtual void SetLogConnections(int32_t flag) = 0;
    // Each server keeps the limits it can honour and ignores a count outside them.
    virtual void SetMaxClients(uint32_t count) = 0;
    // For the next StartServer.
    virtual void SetPort(uint32_t port) = 0;
    // For requests read afterwards.
    virtual void SetCamUrl(const std::string& camUrl) = 0;
    // The quality pictures are encoded at, for a server that reports it; the classic one does not.
    virtual void SetJpegQuality(int32_t) {}

    // Done on success (also when already running), Failed when it cannot start.
    virtual ServerResult StartServer() = 0;
    // Blocks until every connection has ended; always Done.
    virtual ServerResult StopServer() = 0;
    // kRunning from a successful StartServer to the StopServer; kNotRunning otherwise.
    virtual int32_t IsRunning() const = 0;
    static constexpr int32_t kNotRunning = 0;
    static constexpr int32_t kRunning = 1;
    // The connections now open.
    virtual int32_t GetConnectionCount() const = 0;
    // The port the server listens on (useful after asking for port 0), 0 while it is not listening.
    virtual uint32_t GetListeningPort() const = 0;
};

} // namespace brightowl
