#pragma once

#include "common/CameraServer.h"
#include "server/Clock.h"
#include "server/ServerState.h"

#include <cstdint>
#include <memory>
#include <string>

namespace brightowl {

class FrameSlot;
class ListenThread;
class StreamingControl;
class Prompt;

// Starts and stops the HTTP camera server: owns the ServerState and, while the server runs, the
// ListenThread. Every operation runs on the user-interface thread.
class ServerController : public CameraServer
{
public:
    // The four values are the settings' log flag, client limit, port and camera path, taken as they
    // are. Streams are read from the slot; frames flow into it while the server runs. The prompt
    // shows the server threads' messages; the clock times their sleeps and time-outs.
    ServerController(int32_t logConnections, uint32_t maxClients, uint32_t port, const std::string& camUrl,
                     FrameSlot& slot, StreamingControl& streaming, Prompt& prompt, Clock& clock = SystemClock());
    // Stops the server first when it runs.
    ~ServerController() override;
    ServerController(const ServerController&) = delete;
    ServerController& operator=(const ServerController&) = delete;

    // For connections accepted afterwards.
    void SetLogConnections(int32_t flag) override;
    // Only kLowestClientLimit..kHighestClientLimit is taken; anything else is ignored. For the next
    // accepted connection.
    void SetMaxClients(uint32_t count) override;
    // The controller's own guard, kept on purpose wider than the 1..50 that the settings store and
    // the setup dialog hold the user to (those are the user-facing limits): it only refuses a limit
    // no server could mean, and never narrows what the settings allow.
    static constexpr uint32_t kLowestClientLimit = 1;
    static constexpr uint32_t kHighestClientLimit = 99;
    // For the next StartServer.
    void SetPort(uint32_t port) override;
    // For connections accepted afterwards.
    void SetCamUrl(const std::string& camUrl) override;

    // Done on success (also when already running), Failed when frame streaming or the listening
    // thread cannot start.
    ServerResult StartServer() override;
    // Blocks until the listening thread and all its connections have ended; always Done.
    ServerResult StopServer() override;
    // kRunning from a successful StartServer to the StopServer, also after the listener ended by
    // itself; kNotRunning otherwise.
    int32_t IsRunning() const override;
    int32_t GetConnectionCount() const override;

    // How camera streams' connections are set up, for connections accepted afterwards.
    void SetStreamTuning(const StreamTuning& tuning);
    StreamTuning GetStreamTuning() const;

    // The port the listener is bound to (useful after asking for port 0), 0 while it is not listening.
    uint32_t GetListeningPort() const override;

private:
    ServerState state_;
    StreamingControl& streaming_;
    std::unique_ptr<ListenThread> listenThread_;
    int32_t running_ = kNotRunning;
};

} // namespace brightowl
