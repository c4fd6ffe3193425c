/*
 * Owns the ServerState shared with the listening thread, and starts and stops that thread together
 * with camera streaming. The setters store into the state, which the listening thread reads later:
 * the port when it starts listening, and the client limit, the log flag, the camera address and
 * the tuning for each connection it hands over. A stop raises the stop flag, then polls until the
 * listening thread has ended. Only after that does it turn streaming off.
 */
#include "server/ServerController.h"

#include "frameslot/StreamingControl.h"
#include "server/ListenThread.h"
#include "server/ServerTimings.h"

namespace brightowl {

ServerController::ServerController(int32_t logConnections, uint32_t maxClients, uint32_t port,
                                   const std::string& camUrl, FrameSlot& slot, StreamingControl& streaming,
                                   Prompt& prompt, Clock& clock)
    : state_(logConnections, static_cast<int32_t>(maxClients), port, camUrl, slot, prompt, clock), streaming_(streaming)
{
}

ServerController::~ServerController()
{
    // A running server is stopped before the state it shares with the listening thread goes away.
    if (running_ == kRunning)
        StopServer();
}

void ServerController::SetLogConnections(int32_t flag)
{
    state_.logConnections.store(flag, std::memory_order_relaxed);
}

void ServerController::SetMaxClients(uint32_t count)
{
    // A count outside the allowed range is ignored, and the previous limit stays.
    if (count >= kLowestClientLimit && count <= kHighestClientLimit)
        state_.maxClients.store(static_cast<int32_t>(count), std::memory_order_relaxed);
}

void ServerController::SetPort(uint32_t port)
{
    state_.port.store(port, std::memory_order_relaxed);
}

void ServerController::SetCamUrl(const std::string& camUrl)
{
    state_.camUrl.Set(camUrl);
}

ServerResult ServerController::StartServer()
{
    if (running_ == kRunning)
        return ServerResult::Done;
    // The flag left up by the last stop is lowered first, or the new Accept loop would end at
    // once.
    state_.stopFlag.store(kFlagDown, std::memory_order_release);
    auto listenThread = std::make_unique<ListenThread>(state_);
    if (streaming_.StartStreaming() < 0)
        return ServerResult::Failed;
    if (!listenThread->Create()) {
        // Streaming must not stay on, or every later start would fail with "already grabbing".
        streaming_.StopStreaming();
        return ServerResult::Failed;
    }
    // The thread is kept, and the server counted as running, only once it has been created. Resume
    // then opens its start gate.
    listenThread_ = std::move(listenThread);
    running_ = kRunning;
    listenThread_->Resume();
    return ServerResult::Done;
}

ServerResult ServerController::StopServer()
{
    if (running_ == kNotRunning)
        return ServerResult::Done;
    state_.stopFlag.store(kFlagUp, std::memory_order_release);
    // The ended state is read before the sleep, so the loop always sleeps at least one
    // kStopPollMs, even when the thread has already ended.
    bool ended;
    do {
        ended = listenThread_->HasEnded();
        state_.clock.SleepMs(timings::kStopPollMs);
    } while (!ended);
    // The listening thread waits for every client thread before it ends, so no connection is still
    // served when streaming stops.
    streaming_.StopStreaming();
    listenThread_.reset();
    running_ = kNotRunning;
    return ServerResult::Done;
}

int32_t ServerController::IsRunning() const
{
    return running_;
}

int32_t ServerController::GetConnectionCount() const
{
    return state_.connectionCount.load(std::memory_order_relaxed);
}

void ServerController::SetStreamTuning(const StreamTuning& tuning)
{
    std::lock_guard lock(state_.tuningMutex);
    state_.tuning = tuning;
}

StreamTuning ServerController::GetStreamTuning() const
{
    std::lock_guard lock(state_.tuningMutex);
    return state_.tuning;
}

uint32_t ServerController::GetListeningPort() const
{
    return state_.listeningPort.load(std::memory_order_relaxed);
}

} // namespace brightowl
