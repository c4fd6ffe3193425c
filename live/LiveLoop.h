#pragma once

#include "frameslot/FrameSlot.h"
#include "live/EventHandles.h"
#include "live/LiveOptions.h"
#include "live/StateReport.h"
#include "live/UsersFile.h"
#include "server/FileDescriptor.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brightowl {

class Authenticator;
class LiveConnection;
class Prompt;
class TlsContext;

// What a loop serves with, made by Start Server: the bound sockets, TLS, the users.
struct LiveSetup
{
    std::vector<FileDescriptor> listenFds; // bound, not yet listening
    std::unique_ptr<TlsContext> tls;       // none for plain HTTP
    std::optional<UsersFile> users;        // none when nobody needs a password
    std::string usersPath;
    std::string allowOrigin;
};

// What the user-interface thread sets and the loop reads, and the counts the window shows.
struct LiveSettings
{
    std::atomic<int32_t> logConnections{0};
    std::atomic<int32_t> maxClients{1};
    std::atomic<int32_t> jpegQuality{0};
    std::atomic<int32_t> connections{0};   // accepted and not yet closed (refusals not counted)
    std::atomic<int32_t> streamViewers{0}; // of those, the ones streaming

    std::string CamUrl() const
    {
        std::lock_guard lock(camUrlMutex);
        return camUrl;
    }
    void SetCamUrl(const std::string& path)
    {
        std::lock_guard lock(camUrlMutex);
        camUrl = path;
    }

private:
    mutable std::mutex camUrlMutex;
    std::string camUrl; // guarded by camUrlMutex
};

// The live server's one event loop: owns the event base, the listener, every connection and the
// thread that runs them. Everything but the constructor, Start and Stop runs on that thread. A
// picture published in the slot wakes it through an eventfd; each connection that waits for a
// picture is then handed the newest one.
class LiveLoop
{
public:
    LiveLoop(LiveSettings& settings, FrameSlot& slot, Prompt& prompt, const LiveOptions& options, LiveSetup setup);
    ~LiveLoop();
    LiveLoop(const LiveLoop&) = delete;
    LiveLoop& operator=(const LiveLoop&) = delete;

    // Listens and starts the thread; false (nothing running) when libevent cannot be set up.
    bool Start();
    // Closes every connection and ends the thread; returns when it has ended.
    void Stop();

    // For the connections, on the loop's thread.
    event_base* Base() const { return base_.get(); }
    const LiveTimings& Timings() const { return options_.timings; }
    // TLS for new connections; none for plain HTTP.
    const TlsContext* Tls() const { return setup_.tls.get(); }
    // Passwords; none when nobody needs one.
    Authenticator* Auth() const { return auth_.get(); }
    const std::string& AllowOrigin() const { return setup_.allowOrigin; }
    LiveSettings& Settings() { return settings_; }
    // The newest picture as the loop last took it from the slot.
    const NewestPicture& Current() const { return current_; }
    // The connection is handed each new picture (LiveConnection::OnPicture) until it is left out.
    void Watch(LiveConnection& connection);
    void Unwatch(LiveConnection& connection);
    // The connection has ended: it is freed once its callbacks have returned.
    void Retire(LiveConnection& connection);
    StateReport State() const;
    // One line of the connection log when logging is on; a failure is told once per run.
    void Log(const char* what, const std::string& peer);

private:
    static void OnAccept(evconnlistener* listener, evutil_socket_t fd, sockaddr* address, int length, void* self);
    static void OnAcceptError(evconnlistener* listener, void* self);
    static void OnWake(evutil_socket_t fd, short events, void* self);
    static void OnReap(evutil_socket_t fd, short events, void* self);
    static void OnResumeAccepting(evutil_socket_t fd, short events, void* self);
    void TakeNewPicture();
    void CloseAll();
    void Run();

    LiveSettings& settings_;
    FrameSlot& slot_;
    Prompt& prompt_;
    const LiveOptions options_;
    LiveSetup setup_;       // the listening sockets until the listeners own them
    FileDescriptor wakeFd_; // eventfd: a new picture, or Stop
    std::atomic<int32_t> stopFlag_{0};
    std::chrono::steady_clock::time_point startedAt_;

    EventBasePtr base_;
    std::vector<ListenerPtr> listeners_;
    EventPtr wake_;
    EventPtr reap_;
    EventPtr resumeAccepting_;
    std::unique_ptr<Authenticator> auth_;
    std::thread thread_;

    // The loop thread's own.
    std::unordered_map<LiveConnection*, std::unique_ptr<LiveConnection>> connections_;
    std::vector<std::unique_ptr<LiveConnection>> retired_;
    std::vector<LiveConnection*> watchers_;
    NewestPicture current_;
    std::optional<PictureSize> currentSize_;
    std::deque<std::pair<std::chrono::steady_clock::time_point, uint64_t>> pictureTimes_; // the last few seconds
    bool logWarned_ = false;
    std::thread logWarning_; // shows the log failure without holding the loop
};

} // namespace brightowl
