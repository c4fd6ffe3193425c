#pragma once

#include "common/CameraServer.h"
#include "live/LiveLoop.h"
#include "live/LiveOptions.h"

#include <cstdint>
#include <memory>
#include <string>

namespace brightowl {

class FrameSlot;
class Prompt;
class StreamingControl;

// The live camera server: HTTP/1.1 and 1.0 on one libevent loop (LiveLoop), with the camera
// stream, /snapshot, /state and the files of www/. Every operation runs on the user-interface
// thread; while it runs, the loop owns the connections.
class LiveServer : public CameraServer
{
public:
    // The four values are the settings' log flag, client limit, port and camera path.
    LiveServer(int32_t logConnections, uint32_t maxClients, uint32_t port, const std::string& camUrl, FrameSlot& slot,
               StreamingControl& streaming, Prompt& prompt, const LiveOptions& options = {});
    ~LiveServer() override;
    LiveServer(const LiveServer&) = delete;
    LiveServer& operator=(const LiveServer&) = delete;

    void SetLogConnections(int32_t flag) override;
    // kLiveLowestClientLimit..kLiveHighestClientLimit; ignored when --max-clients gave one.
    void SetMaxClients(uint32_t count) override;
    void SetPort(uint32_t port) override;
    void SetCamUrl(const std::string& camUrl) override;
    void SetJpegQuality(int32_t quality) override;

    // Failed (after telling the user why) when frame streaming cannot start or the port cannot be
    // had; the listening socket is bound before it returns.
    ServerResult StartServer() override;
    ServerResult StopServer() override;
    int32_t IsRunning() const override;
    int32_t GetConnectionCount() const override;
    uint32_t GetListeningPort() const override;
    int32_t GetStreamViewerCount() const;

private:
    // Tells the user (a box and a stderr line) why the server does not start.
    void Refuse(const std::string& text);
    // The listening sockets, bound; false (after telling why) when an address or port cannot be had.
    bool Bind(LiveSetup& setup);
    // One stderr line when anyone may watch, or when passwords would cross the network unencrypted.
    void TellWhoCanWatch(const LiveSetup& setup) const;

    LiveSettings settings_;
    LiveOptions options_;
    uint32_t port_;
    FrameSlot& slot_;
    StreamingControl& streaming_;
    Prompt& prompt_;
    std::unique_ptr<LiveLoop> loop_;
    uint32_t listeningPort_ = 0;
};

} // namespace brightowl
