#include "live/LiveServer.h"

#include "common/Prompt.h"
#include "frameslot/StreamingControl.h"
#include "server/ListenThread.h"

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace brightowl {

namespace {

constexpr char kPortMessage[] = "An error occurred starting network communications.\nThe port chosen may be in use, "
                                "shut down the server and change the port number.";

// A socket bound to the port on every address, IPv6 and IPv4 both where the machine has IPv6;
// not open (errno kept in error) when the port cannot be had.
FileDescriptor BindAnyAddress(uint32_t port, int& error)
{
    error = 0;
    if (port > 65535) {
        error = EINVAL;
        return FileDescriptor();
    }
    const int on = 1;
    const int off = 0;
    FileDescriptor v6(::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (v6.IsOpen()) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
        address.sin6_port = htons(static_cast<uint16_t>(port));
        ::setsockopt(v6.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(v6.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        if (::bind(v6.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return v6;
        if (errno != EAFNOSUPPORT && errno != EADDRNOTAVAIL) {
            error = errno;
            return FileDescriptor();
        }
    }
    // No IPv6 on this machine: IPv4 alone.
    FileDescriptor v4(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (!v4.IsOpen() || ::setsockopt(v4.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(v4.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = errno;
        return FileDescriptor();
    }
    return v4;
}

uint32_t LocalPort(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

// Thousands of viewers need thousands of descriptors: the soft limit (1024 by default) is raised
// to the hard one, as far as the client limit asks.
void AllowDescriptorsFor(uint32_t clients)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    const rlim_t wanted = static_cast<rlim_t>(clients) * 2 + 256;
    if (limit.rlim_cur >= wanted)
        return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted ? wanted : limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

std::string ProgramPath()
{
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string("brightowl");
}

bool ClientLimitAllowed(uint32_t count)
{
    return count >= kLiveLowestClientLimit && count <= kLiveHighestClientLimit;
}

} // namespace

LiveServer::LiveServer(int32_t logConnections, uint32_t maxClients, uint32_t port, const std::string& camUrl,
                       FrameSlot& slot, StreamingControl& streaming, Prompt& prompt, const LiveOptions& options)
    : options_(options), port_(port), slot_(slot), streaming_(streaming), prompt_(prompt)
{
    settings_.logConnections.store(logConnections, std::memory_order_relaxed);
    settings_.SetCamUrl(camUrl);
    if (!ClientLimitAllowed(options_.maxClients))
        options_.maxClients = 0;
    settings_.maxClients.store(static_cast<int32_t>(options_.maxClients != 0 ? options_.maxClients : maxClients),
                               std::memory_order_relaxed);
}

LiveServer::~LiveServer()
{
    if (loop_)
        StopServer();
}

void LiveServer::SetLogConnections(int32_t flag)
{
    settings_.logConnections.store(flag, std::memory_order_relaxed);
}

void LiveServer::SetMaxClients(uint32_t count)
{
    if (options_.maxClients == 0 && ClientLimitAllowed(count))
        settings_.maxClients.store(static_cast<int32_t>(count), std::memory_order_relaxed);
}

void LiveServer::SetPort(uint32_t port)
{
    port_ = port;
}

void LiveServer::SetCamUrl(const std::string& camUrl)
{
    settings_.SetCamUrl(camUrl);
}

void LiveServer::SetJpegQuality(int32_t quality)
{
    settings_.jpegQuality.store(quality, std::memory_order_relaxed);
}

ServerResult LiveServer::StartServer()
{
    if (loop_)
        return ServerResult::Done;
    if (streaming_.StartStreaming() < 0)
        return ServerResult::Failed;
    int error = 0;
    FileDescriptor listenFd = BindAnyAddress(port_, error);
    if (!listenFd.IsOpen()) {
        if (error == EACCES)
            std::fprintf(stderr, "%s\n", PrivilegedPortHint(ProgramPath()).c_str());
        prompt_.Message("", kPortMessage, PromptIcon::Warning);
        streaming_.StopStreaming();
        return ServerResult::Failed;
    }
    listeningPort_ = LocalPort(listenFd.Get());
    AllowDescriptorsFor(static_cast<uint32_t>(settings_.maxClients.load(std::memory_order_relaxed)));
    auto loop = std::make_unique<LiveLoop>(settings_, slot_, prompt_, options_.timings, std::move(listenFd));
    if (!loop->Start()) {
        streaming_.StopStreaming();
        listeningPort_ = 0;
        return ServerResult::Failed;
    }
    loop_ = std::move(loop);
    return ServerResult::Done;
}

ServerResult LiveServer::StopServer()
{
    if (!loop_)
        return ServerResult::Done;
    loop_->Stop();
    loop_.reset();
    listeningPort_ = 0;
    streaming_.StopStreaming();
    return ServerResult::Done;
}

int32_t LiveServer::IsRunning() const
{
    return loop_ ? kRunning : kNotRunning;
}

int32_t LiveServer::GetConnectionCount() const
{
    return settings_.connections.load(std::memory_order_relaxed);
}

int32_t LiveServer::GetStreamViewerCount() const
{
    return settings_.streamViewers.load(std::memory_order_relaxed);
}

uint32_t LiveServer::GetListeningPort() const
{
    return listeningPort_;
}

} // namespace brightowl
