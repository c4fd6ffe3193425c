/*
 * Runs the live server's event loop on a thread of its own. Start builds the event base, an
 * eventfd wake event, a reap event and an accept-resume timer, and wraps each bound socket in a
 * listener before starting the thread. The slot's publish hook writes to the eventfd. OnWake then
 * either shuts everything down, when stopFlag_ is set, or takes the newest picture and hands it to
 * each watching connection. Accepted sockets become LiveConnections kept in connections_; Retire
 * moves an ended one to retired_, and the reap event frees it later. Stop runs off the loop
 * thread: it sets the flag, wakes the loop, joins, and then frees the rest.
 */
#include "live/LiveLoop.h"

#include "common/Prompt.h"
#include "live/Authenticator.h"
#include "live/LiveConnection.h"
#include "live/TlsContext.h"
#include "server/ConnectionLog.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace brightowl {

namespace {

// Listen backlog: a burst of viewers that arrive at once all get in.
constexpr int kBacklog = 4096;
// How long accepting pauses when the process has no descriptor left for another connection.
constexpr std::chrono::milliseconds kAcceptPause{100};
// The span /state's pictures per second are counted over.
constexpr std::chrono::seconds kRateSpan{5};

// The peer's address as the log writes it: dotted IPv4 (also for an IPv4 peer on a dual-stack
// socket), or IPv6 in its usual text form.
std::string PeerText(const sockaddr* address)
{
    // Starting empty means an unknown address family, or a failed inet_ntop, logs an empty peer.
    char text[INET6_ADDRSTRLEN] = "";
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    } else if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr))
            ::inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text, sizeof text);
        else
            ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    }
    return text;
}

} // namespace

LiveLoop::LiveLoop(LiveSettings& settings, FrameSlot& slot, Prompt& prompt, const LiveOptions& options, LiveSetup setup)
    : settings_(settings), slot_(slot), prompt_(prompt), options_(options), setup_(std::move(setup))
{
}

LiveLoop::~LiveLoop()
{
    // When the thread never started, Stop skips the join and still clears the hook and frees
    // connections, the authenticator and the listeners.
    Stop();
}

bool LiveLoop::Start()
{
    // The eventfd counter adds up the writes, so several publishes made before the loop wakes cost
    // one read and one TakeNewPicture.
    wakeFd_ = FileDescriptor(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    base_.reset(event_base_new());
    if (!wakeFd_.IsOpen() || !base_)
        return false;
    wake_.reset(event_new(base_.get(), wakeFd_.Get(), EV_READ | EV_PERSIST, OnWake, this));
    // Having no descriptor and no flags, reap_ fires only when Retire activates it with
    // event_active.
    reap_.reset(event_new(base_.get(), -1, 0, OnReap, this));
    resumeAccepting_.reset(evtimer_new(base_.get(), OnResumeAccepting, this));
    if (!wake_ || !reap_ || !resumeAccepting_ || event_add(wake_.get(), nullptr) != 0)
        return false;
    for (FileDescriptor& fd : setup_.listenFds) {
        ListenerPtr listener(evconnlistener_new(base_.get(), OnAccept, this,
                                                LEV_OPT_CLOSE_ON_FREE | LEV_OPT_CLOSE_ON_EXEC, kBacklog, fd.Get()));
        if (!listener)
            return false;
        // Released only after the listener was made; until then setup_ still holds the descriptor.
        fd.Release(); // the listener closes it
        evconnlistener_set_error_cb(listener.get(), OnAcceptError);
        listeners_.push_back(std::move(listener));
    }
    if (setup_.users) {
        auth_ = std::make_unique<Authenticator>(
            base_.get(), setup_.usersPath, std::move(*setup_.users),
            [this](const std::string& peer) { Log("Authorization refused for: ", peer); }, options_.authLimits);
    }
    startedAt_ = std::chrono::steady_clock::now();
    // Taken before the hook is set, because a picture published earlier would never write to the
    // eventfd.
    TakeNewPicture();
    const int fd = wakeFd_.Get();
    // The hook runs on the publisher's thread and captures only the descriptor, adding 1 to the
    // eventfd counter.
    slot_.SetPublishHook([fd] {
        const uint64_t one = 1;
        (void)!::write(fd, &one, sizeof one);
    });
    // Started last, so the thread sees every member above already set.
    thread_ = std::thread([this] { Run(); });
    return true;
}

void LiveLoop::Stop()
{
    if (thread_.joinable()) {
        // The release store pairs with OnWake's acquire load, and the write that follows
        // guarantees a wake that will see the flag.
        stopFlag_.store(1, std::memory_order_release);
        const uint64_t one = 1;
        (void)!::write(wakeFd_.Get(), &one, sizeof one);
        thread_.join();
    }
    slot_.SetPublishHook({});
    if (logWarning_.joinable())
        logWarning_.join();
    // After the join, this frees whatever the loop did not close, for instance when it never
    // dispatched.
    CloseAll();
    auth_.reset();
    listeners_.clear();
}

void LiveLoop::Run()
{
    // libevent and OpenSSL write with writev()/write(), which raise SIGPIPE on a connection the
    // viewer has reset and would end the program; blocked here, the write reports EPIPE instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    event_base_dispatch(base_.get());
}

void LiveLoop::OnWake(evutil_socket_t fd, short, void* self)
{
    auto& loop = *static_cast<LiveLoop*>(self);
    uint64_t count = 0;
    (void)!::read(fd, &count, sizeof count);
    if (loop.stopFlag_.load(std::memory_order_acquire) != 0) {
        loop.CloseAll();
        event_base_loopbreak(loop.base_.get());
        return;
    }
    loop.TakeNewPicture();
}

void LiveLoop::TakeNewPicture()
{
    NewestPicture newest = slot_.Newest();
    // The same sequence and the same picture mean nothing new, so no rate entry is added and
    // nothing is handed out.
    if (newest.sequence == current_.sequence && newest.picture == current_.picture)
        return;
    const auto now = std::chrono::steady_clock::now();
    pictureTimes_.emplace_back(now, newest.sequence);
    // At least two entries stay so /state has a span. With entries at 0 s and 6 s and now at 6 s,
    // the 0 s entry is more than 5 s old and is dropped, leaving only the one at 6 s.
    while (pictureTimes_.size() > 2 && now - pictureTimes_.front().first > kRateSpan)
        pictureTimes_.pop_front();
    current_ = std::move(newest);
    if (current_.picture)
        currentSize_ = JpegPictureSize(current_.picture->bytes.get(), static_cast<size_t>(current_.picture->length));
    // A copy: a connection may leave the list while it is handed the picture.
    const std::vector<LiveConnection*> watchers = watchers_;
    for (LiveConnection* connection : watchers) {
        // Retire only defers freeing, so the copied pointers stay valid; one unwatched during this
        // pass has index -1 and is skipped.
        if (connection->watchIndex >= 0)
            connection->OnPicture(current_);
    }
}

void LiveLoop::OnAccept(evconnlistener*, evutil_socket_t fd, sockaddr* address, int, void* self)
{
    auto& loop = *static_cast<LiveLoop*>(self);
    // With maxClients 1 and one connection counted, the next is refused. Refusals are never
    // counted, so they cannot push the count higher.
    const bool refused = loop.settings_.connections.load(std::memory_order_relaxed) >=
                         loop.settings_.maxClients.load(std::memory_order_relaxed);
    auto connection = std::make_unique<LiveConnection>(loop, fd, PeerText(address), refused);
    LiveConnection* raw = connection.get();
    // Stored before Start so that Close, through Retire, finds it in the map.
    loop.connections_.emplace(raw, std::move(connection));
    if (!refused) {
        loop.settings_.connections.fetch_add(1, std::memory_order_relaxed);
        loop.Log("Connection received from: ", raw->Peer());
    }
    if (!raw->Start())
        raw->Close();
}

void LiveLoop::OnAcceptError(evconnlistener*, void* self)
{
    // Out of descriptors (or another passing failure): the listener would report it again at
    // once, for ever; pausing lets connections end and free theirs.
    auto& loop = *static_cast<LiveLoop*>(self);
    const int error = EVUTIL_SOCKET_ERROR();
    // Only these errors pause accepting for 100 ms; any other leaves the listeners running.
    if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
        for (ListenerPtr& each : loop.listeners_)
            evconnlistener_disable(each.get());
        const timeval pause = TimevalOf(kAcceptPause);
        evtimer_add(loop.resumeAccepting_.get(), &pause);
    }
}

void LiveLoop::OnResumeAccepting(evutil_socket_t, short, void* self)
{
    for (ListenerPtr& listener : static_cast<LiveLoop*>(self)->listeners_)
        evconnlistener_enable(listener.get());
}

void LiveLoop::Watch(LiveConnection& connection)
{
    if (connection.watchIndex >= 0)
        return;
    // The invariant is that watchers_[i]->watchIndex equals i, which lets Unwatch remove in
    // constant time.
    connection.watchIndex = static_cast<int32_t>(watchers_.size());
    watchers_.push_back(&connection);
}

void LiveLoop::Unwatch(LiveConnection& connection)
{
    if (connection.watchIndex < 0)
        return;
    const auto index = static_cast<size_t>(connection.watchIndex);
    // Swap-remove: with three watchers, removing index 0 moves the last one to slot 0 with index
    // 0. When the removed one is the last, it is assigned to itself and then popped.
    watchers_[index] = watchers_.back();
    watchers_[index]->watchIndex = static_cast<int32_t>(index);
    watchers_.pop_back();
    connection.watchIndex = -1;
}

void LiveLoop::Retire(LiveConnection& connection)
{
    auto found = connections_.find(&connection);
    if (found == connections_.end())
        return;
    // The line first: whoever sees the count fall finds the line written.
    if (!connection.Refused()) {
        Log("Connection closed: ", connection.Peer());
        settings_.connections.fetch_sub(1, std::memory_order_relaxed);
    }
    // Retire is reached from the connection's own callbacks, so deleting here would free it under
    // them; the reap event frees it on a later pass of the loop.
    retired_.push_back(std::move(found->second));
    connections_.erase(found);
    event_active(reap_.get(), 0, 0);
}

void LiveLoop::OnReap(evutil_socket_t, short, void* self)
{
    static_cast<LiveLoop*>(self)->retired_.clear();
}

void LiveLoop::CloseAll()
{
    // Each Close ends in Retire, which erases the connection from the map, so the loop shrinks to
    // empty.
    while (!connections_.empty())
        connections_.begin()->first->Close();
    // Freed at once, because the reap event may never run again.
    retired_.clear();
}

StateReport LiveLoop::State() const
{
    StateReport report;
    report.cameraPath = settings_.CamUrl();
    if (currentSize_)
        report.size = *currentSize_;
    report.jpegQuality = settings_.jpegQuality.load(std::memory_order_relaxed);
    const auto now = std::chrono::steady_clock::now();
    if (pictureTimes_.size() >= 2) {
        const auto& [firstTime, firstSequence] = pictureTimes_.front();
        const double span = std::chrono::duration<double>(now - firstTime).count();
        // The rate is (newest sequence minus oldest) divided by the seconds since the oldest:
        // sequences 100 to 150 over 5 s give 10. When the newest entry is over 5 s old, the camera
        // counts as stalled and no rate is set.
        if (span > 0 && now - pictureTimes_.back().first <= kRateSpan)
            report.picturesPerSecond = static_cast<double>(pictureTimes_.back().second - firstSequence) / span;
    }
    report.streamViewers = settings_.streamViewers.load(std::memory_order_relaxed);
    report.connections = settings_.connections.load(std::memory_order_relaxed);
    report.uptimeSeconds = std::chrono::duration<double>(now - startedAt_).count();
    report.passwordRequired = auth_ != nullptr;
    return report;
}

void LiveLoop::Log(const char* what, const std::string& peer)
{
    if (settings_.logConnections.load(std::memory_order_relaxed) == 0)
        return;
    // logWarned_ is never reset, so a failure is shown at most once for each LiveLoop; later
    // failures are dropped silently.
    if (WriteLogLine(what + peer) == LogWriteResult::Written || logWarned_)
        return;
    // Told once a run, on a thread of its own: the box waits for the user, the viewers must not.
    logWarned_ = true;
    // Stop joins this thread after the loop's own, so the box may stay open until the user
    // dismisses it.
    logWarning_ = std::thread(
        [this] { prompt_.MessageFromWorker("", "Error writing to log file!", PromptIcon::Warning, stopFlag_); });
}

} // namespace brightowl
