/*
 * Runs the live camera server for the user-interface thread. The constructor and setters fill the
 * settings the event loop reads. StartServer starts frame streaming, loads the TLS and users
 * files, binds the listening sockets and then hands everything to a new LiveLoop; StopServer
 * undoes this. Any step of StartServer that fails stops streaming again and leaves loop_ empty, so
 * IsRunning reports not running.
 */
#include "live/LiveServer.h"

#include "common/Prompt.h"
#include "frameslot/StreamingControl.h"
#include "live/TlsContext.h"
#include "live/UsersFile.h"
#include "server/ListenThread.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace brightowl {

namespace {

constexpr char kPortMessage[] = "An error occurred starting network communications.\nThe port chosen may be in use, "
                                "shut down the server and change the port number.";

// A socket bound to the port on every address, IPv6 and IPv4 both where the machine has IPv6;
// not open (errno kept in error) when the port cannot be had.
FileDescriptor BindAnyAddress(uint32_t port, int& error)
{
    error = 0;
    // Ports above 65535 would be cut short by the cast to 16 bits, so they are refused with
    // EINVAL.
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
        // Only a machine without IPv6 falls back to IPv4. Any other failure, such as EADDRINUSE or
        // EACCES, is returned at once, so a busy port is not retried on IPv4 alone.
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
    // The short-circuit leaves errno from the first call that failed. A v6 socket that could not
    // even be created also ends up on this path.
    if (!v4.IsOpen() || ::setsockopt(v4.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(v4.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = errno;
        return FileDescriptor();
    }
    return v4;
}

// A socket bound to the port on one address ("127.0.0.1", "::1"); not open (errno in error) when
// the address is not one or cannot be had.
FileDescriptor BindAddress(const std::string& text, uint32_t port, int& error)
{
    sockaddr_storage address{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    // IPv4 text is tried first; "::1" fails that and is read as IPv6. Text that is neither gives
    // EINVAL before any socket is made.
    if (::inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        length = sizeof *v6;
    } else {
        error = EINVAL;
        return FileDescriptor();
    }
    FileDescriptor fd(::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const int on = 1;
    if (fd.IsOpen() && address.ss_family == AF_INET6)
        ::setsockopt(fd.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on); // this address only
    if (!fd.IsOpen() || port > 65535 || ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        // An out-of-range port is caught only here, after the socket was made, and is reported as
        // EINVAL rather than as errno.
        error = port > 65535 ? EINVAL : errno;
        return FileDescriptor();
    }
    return fd;
}

// The port the socket really holds, from getsockname; with port 0 the kernel chose it at bind.
// Returns 0 when it cannot be read.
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
    // Two descriptors per client plus 256. For 2000 clients that is 4256: a soft limit of 1024
    // under a hard one of 4096 becomes 4096, and under an unlimited hard one it becomes 4256. A
    // failed setrlimit is ignored.
    const rlim_t wanted = static_cast<rlim_t>(clients) * 2 + 256;
    if (limit.rlim_cur >= wanted)
        return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted ? wanted : limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

std::string ProgramPath()
{
    char path[4096];
    // readlink writes no NUL, so its returned length builds the string. When it fails, the bare
    // program name goes into the privilege hint.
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
    // A --max-clients outside 1..10000 counts as not given, so the Setup value passed in is used
    // and later SetMaxClients calls still apply.
    if (!ClientLimitAllowed(options_.maxClients))
        options_.maxClients = 0;
    settings_.maxClients.store(static_cast<int32_t>(options_.maxClients != 0 ? options_.maxClients : maxClients),
                               std::memory_order_relaxed);
}

LiveServer::~LiveServer()
{
    // StopServer also stops frame streaming, which a running server would otherwise leave started.
    if (loop_)
        StopServer();
}

void LiveServer::SetLogConnections(int32_t flag)
{
    settings_.logConnections.store(flag, std::memory_order_relaxed);
}

void LiveServer::SetMaxClients(uint32_t count)
{
    // A count outside the range is dropped rather than clamped, as is any count while
    // --max-clients is in force.
    if (options_.maxClients == 0 && ClientLimitAllowed(count))
        settings_.maxClients.store(static_cast<int32_t>(count), std::memory_order_relaxed);
}

void LiveServer::SetPort(uint32_t port)
{
    // Takes effect at the next StartServer, as only Bind and its messages read port_.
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

void LiveServer::Refuse(const std::string& text)
{
    std::fprintf(stderr, "brightowl: %s\n", text.c_str());
    prompt_.Message("ERROR", text, PromptIcon::Error);
}

bool LiveServer::Bind(LiveSetup& setup)
{
    int error = 0;
    std::string failed;
    // With no --bind, one dual-stack socket is made. Otherwise every listed address must bind; the
    // first that fails drops those already bound, so the server does not listen on only some of
    // them.
    if (options_.bindAddresses.empty()) {
        FileDescriptor fd = BindAnyAddress(port_, error);
        if (fd.IsOpen())
            setup.listenFds.push_back(std::move(fd));
    } else {
        for (const std::string& address : options_.bindAddresses) {
            FileDescriptor fd = BindAddress(address, port_, error);
            if (!fd.IsOpen()) {
                failed = address;
                setup.listenFds.clear();
                break;
            }
            setup.listenFds.push_back(std::move(fd));
        }
    }
    if (!setup.listenFds.empty())
        return true;
    // The hint is built from this program's own path.
    if (error == EACCES)
        std::fprintf(stderr, "%s\n", PrivilegedPortHint(ProgramPath()).c_str());
    if (!failed.empty())
        std::fprintf(stderr, "brightowl: cannot listen on %s port %u: %s\n", failed.c_str(), port_,
                     std::strerror(error));
    prompt_.Message("", kPortMessage, PromptIcon::Warning);
    return false;
}

ServerResult LiveServer::StartServer()
{
    if (loop_)
        return ServerResult::Done;
    // Streaming starts first, so each failure below must stop it again before returning Failed.
    if (streaming_.StartStreaming() < 0)
        return ServerResult::Failed;
    // The files are read at every start, so that a renewed certificate or a new password counts.
    LiveSetup setup;
    setup.allowOrigin = options_.allowOrigin;
    std::string error;
    if (!options_.tlsCert.empty() || !options_.tlsKey.empty()) {
        // Either file alone also reaches Load, whose readability check then fails on the empty
        // name and refuses the start.
        setup.tls = TlsContext::Load(options_.tlsCert, options_.tlsKey, error);
        if (!setup.tls) {
            Refuse(error);
            streaming_.StopStreaming();
            return ServerResult::Failed;
        }
    }
    if (!options_.usersFile.empty()) {
        UsersFile users = UsersFile::Load(options_.usersFile);
        // A non-empty error means Load refused the whole file, so the server does not start with
        // some users missing.
        if (!users.error.empty()) {
            Refuse(users.error);
            streaming_.StopStreaming();
            return ServerResult::Failed;
        }
        setup.users = std::move(users);
        setup.usersPath = options_.usersFile;
    }
    if (!Bind(setup)) {
        streaming_.StopStreaming();
        return ServerResult::Failed;
    }
    // Taken from the first socket only, and set before TellWhoCanWatch, which prints it.
    listeningPort_ = LocalPort(setup.listenFds.front().Get());
    TellWhoCanWatch(setup);
    // Raised before the loop starts, from the limit in force now; a later, higher SetMaxClients
    // does not raise it again.
    AllowDescriptorsFor(static_cast<uint32_t>(settings_.maxClients.load(std::memory_order_relaxed)));
    auto loop = std::make_unique<LiveLoop>(settings_, slot_, prompt_, options_, std::move(setup));
    // loop_ is set only once the loop has started, so a failed start leaves IsRunning reporting
    // not running.
    if (!loop->Start()) {
        streaming_.StopStreaming();
        listeningPort_ = 0;
        return ServerResult::Failed;
    }
    loop_ = std::move(loop);
    return ServerResult::Done;
}

void LiveServer::TellWhoCanWatch(const LiveSetup& setup) const
{
    if (!setup.users) {
        std::fprintf(stderr,
                     "brightowl: anyone who can reach port %u can watch; set a password with: brightowl "
                     "--set-password NAME\n",
                     listeningPort_);
    } else if (!setup.tls) {
        std::fprintf(stderr, "brightowl: passwords cross the network in the clear; --tls-cert and --tls-key "
                             "encrypt them\n");
    }
}

ServerResult LiveServer::StopServer()
{
    if (!loop_)
        return ServerResult::Done;
    // The loop is stopped and destroyed before streaming stops, the reverse of StartServer's
    // order.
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
    // Relaxed loads, so a count may already be out of date when the caller uses it.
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
