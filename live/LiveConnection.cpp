#include "live/LiveConnection.h"

#include "frameslot/FrameSlot.h"
#include "live/Authenticator.h"
#include "live/HttpAnswer.h"
#include "live/LiveLoop.h"
#include "live/LiveRoute.h"
#include "live/TlsContext.h"
#include "server/RegularFile.h"

#include <event2/buffer.h>
#include <event2/bufferevent_ssl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <memory>
#include <string_view>

namespace brightowl {

namespace {

constexpr char kStreamType[] = "multipart/x-mixed-replace;boundary=Brightowl";
constexpr char kDelimiterLine[] = "--Brightowl\r\n";
constexpr char kPartEnd[] = "\r\n--Brightowl\r\n";
constexpr char kNotFoundBody[] = "<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head>"
                                 "<body><h1>Not Found</h1></body></html>\n";
// A streaming viewer is handed the next picture only when the kernel holds less than this of the
// last one unsent: a slow viewer gets a fresh picture instead of one that waited behind the others.
constexpr int kNotSentLowWater = 4 * 1024;
// Files up to this size are sent from memory with their head: one write instead of two.
constexpr size_t kInlineFileBytes = 64 * 1024;
// Input kept while a head is incomplete: enough to tell that it is too large.
constexpr size_t kInputHighWater = kMaxRequestHeadBytes + 1024;

std::time_t Now()
{
    return std::time(nullptr);
}

// Bytes the kernel holds for the socket that have not been sent yet.
int NotSentBytes(evutil_socket_t fd)
{
    int bytes = 0;
    return ::ioctl(fd, SIOCOUTQNSD, &bytes) == 0 ? bytes : 0;
}

void ReleasePicture(const void*, size_t, void* holder)
{
    delete static_cast<std::shared_ptr<const SlotPicture>*>(holder);
}

// A picture between its head and what follows it. Over plain TCP the picture's bytes are added
// by reference (the slot's picture stays alive until libevent has sent it) and leave in the same
// writev as the rest. Over TLS each piece of the buffer would be a record and a write of its own,
// so the three are copied into one.
void AddPicture(evbuffer* output, std::string_view head, const std::shared_ptr<const SlotPicture>& picture,
                std::string_view tail, bool oneRecord)
{
    const auto length = static_cast<size_t>(picture->length);
    if (oneRecord) {
        std::string whole;
        whole.reserve(head.size() + length + tail.size());
        whole.append(head).append(reinterpret_cast<const char*>(picture->bytes.get()), length).append(tail);
        evbuffer_add(output, whole.data(), whole.size());
        return;
    }
    evbuffer_add(output, head.data(), head.size());
    auto* holder = new std::shared_ptr<const SlotPicture>(picture);
    if (evbuffer_add_reference(output, picture->bytes.get(), length, ReleasePicture, holder) != 0)
        delete holder;
    evbuffer_add(output, tail.data(), tail.size());
}

void AddText(evbuffer* output, std::string_view text)
{
    evbuffer_add(output, text.data(), text.size());
}

// An answer's head and its file's size bytes. A small file is read behind its head into one
// piece of the buffer, so that both leave in one write (and one TLS record); a larger one leaves
// with sendfile(), the buffer closing it once it is sent. False when fewer bytes than announced
// could be read (the file shrank): the connection must then end, so that the client sees a short
// answer rather than the start of the next one.
bool AddWithFile(evbuffer* output, std::string head, FileDescriptor& file, size_t size)
{
    if (size <= kInlineFileBytes) {
        const size_t at = head.size();
        head.resize(at + size);
        size_t got = 0;
        while (got < size) {
            const ssize_t n = ::pread(file.Get(), head.data() + at + got, size - got, static_cast<off_t>(got));
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        head.resize(at + got);
        AddText(output, head);
        return got == size;
    }
    AddText(output, head);
    if (evbuffer_add_file(output, file.Get(), 0, static_cast<ev_off_t>(size)) != 0)
        return false;
    file.Release();
    return true;
}

} // namespace

LiveConnection::LiveConnection(LiveLoop& loop, evutil_socket_t fd, std::string peer, bool refused)
    : loop_(loop), fd_(fd), peer_(std::move(peer)), refused_(refused)
{
}

LiveConnection::~LiveConnection() = default;

bool LiveConnection::Start()
{
    if (const TlsContext* tls = loop_.Tls()) {
        // A handshake that stalls is ended by the head timer like a head that does not come.
        SSL* session = tls->NewSession();
        if (session != nullptr)
            bev_.reset(bufferevent_openssl_socket_new(loop_.Base(), fd_, session, BUFFEREVENT_SSL_ACCEPTING,
                                                      BEV_OPT_CLOSE_ON_FREE));
        if (bev_) // clients that close without TLS's goodbye are the rule, not an attack
            bufferevent_openssl_set_allow_dirty_shutdown(bev_.get(), 1);
        else if (session != nullptr)
            SSL_free(session);
    } else {
        bev_.reset(bufferevent_socket_new(loop_.Base(), fd_, BEV_OPT_CLOSE_ON_FREE));
    }
    timer_.reset(evtimer_new(loop_.Base(), OnTimer, this));
    if (!bev_ || !timer_) {
        if (!bev_)
            evutil_closesocket(fd_);
        return false;
    }
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    bufferevent_setcb(bev_.get(), OnRead, OnWrite, OnEvent, this);
    bufferevent_setwatermark(bev_.get(), EV_READ, 0, kInputHighWater);
    const timeval sendTimeout = TimevalOf(loop_.Timings().sendTimeout);
    bufferevent_set_timeouts(bev_.get(), nullptr, &sendTimeout);
    if (refused_) {
        // Past the client limit: told at once, before its request is read.
        HttpAnswer answer = NewAnswer(503);
        answer.Header("Retry-After", "1").Header("Content-Type", "text/plain").ContentLength(0).Connection(false);
        AddText(Output(), answer.End());
        state_ = State::Answering;
        keepAlive_ = false;
        bufferevent_enable(bev_.get(), EV_WRITE);
        return true;
    }
    ArmTimer(loop_.Timings().headTimeout);
    bufferevent_enable(bev_.get(), EV_READ);
    return true;
}

evbuffer* LiveConnection::Output() const
{
    return bufferevent_get_output(bev_.get());
}

void LiveConnection::ArmTimer(std::chrono::milliseconds after)
{
    const timeval delay = TimevalOf(after);
    evtimer_add(timer_.get(), &delay);
}

void LiveConnection::Close()
{
    if (closed_)
        return;
    closed_ = true;
    loop_.Unwatch(*this);
    if (authTicket_ != 0 && loop_.Auth() != nullptr)
        loop_.Auth()->Cancel(authTicket_);
    if (state_ == State::Streaming)
        loop_.Settings().streamViewers.fetch_sub(1, std::memory_order_relaxed);
    writable_.reset();
    timer_.reset();
    bev_.reset(); // closes the socket
    loop_.Retire(*this);
}

void LiveConnection::OnRead(bufferevent*, void* self)
{
    auto& connection = *static_cast<LiveConnection*>(self);
    switch (connection.state_) {
    case State::ReadingHead:
        connection.ReadHeads();
        break;
    case State::Streaming:
    case State::AwaitingSnapshot:
    case State::Lingering:
        // Nothing more is read from a viewer or a closing connection: whatever it sends is dropped.
        evbuffer_drain(bufferevent_get_input(connection.bev_.get()), SIZE_MAX);
        break;
    case State::Answering:
    case State::Authenticating:
        break;
    }
}

void LiveConnection::OnWrite(bufferevent*, void* self)
{
    auto& connection = *static_cast<LiveConnection*>(self);
    if (connection.state_ == State::Answering)
        connection.AnswerDone();
    else if (connection.state_ == State::Streaming)
        connection.ViewerReady();
}

void LiveConnection::OnEvent(bufferevent*, short events, void* self)
{
    auto& connection = *static_cast<LiveConnection*>(self);
    // A TLS handshake has finished: the request comes next.
    if (events == BEV_EVENT_CONNECTED)
        return;
    // The client has shut its side after its request: the answer still goes out, then the end.
    if ((events & BEV_EVENT_EOF) != 0 && (events & BEV_EVENT_READING) != 0 && connection.state_ == State::Answering) {
        connection.keepAlive_ = false;
        return;
    }
    connection.Close();
}

void LiveConnection::OnTimer(evutil_socket_t, short, void* self)
{
    auto& connection = *static_cast<LiveConnection*>(self);
    if (connection.state_ == State::AwaitingSnapshot) {
        connection.loop_.Unwatch(connection);
        connection.AnswerError(503, nullptr);
        return;
    }
    // The head or idle time is up, or a lingering end has waited long enough.
    connection.Close();
}

void LiveConnection::ReadHeads()
{
    evbuffer* input = bufferevent_get_input(bev_.get());
    const size_t available = evbuffer_get_length(input);
    if (available == 0)
        return;
    const size_t look = std::min(available, kMaxRequestHeadBytes + 1);
    const auto* bytes = reinterpret_cast<const char*>(evbuffer_pullup(input, static_cast<ev_ssize_t>(look)));
    HttpRequest request;
    const HeadParse parse = ParseRequestHead(std::string_view(bytes, look), request);
    switch (parse.status) {
    case HeadStatus::Incomplete:
        return;
    case HeadStatus::Malformed:
        AnswerError(400, nullptr);
        return;
    case HeadStatus::TooLarge:
        AnswerError(431, nullptr);
        return;
    case HeadStatus::Complete:
        evbuffer_drain(input, parse.length);
        evtimer_del(timer_.get());
        Answer(request);
        return;
    }
}

HttpAnswer LiveConnection::NewAnswer(int status) const
{
    HttpAnswer answer(status, minorVersion_, Now());
    if (!loop_.AllowOrigin().empty())
        answer.Header("Access-Control-Allow-Origin", loop_.AllowOrigin()).Header("Vary", "Origin");
    return answer;
}

void LiveConnection::Answer(const HttpRequest& request)
{
    minorVersion_ = request.minorVersion;
    headOnly_ = request.method == "HEAD";
    Authenticator* auth = loop_.Auth();
    if (auth == nullptr) {
        AnswerAllowed(request);
        return;
    }
    // Every answer needs credentials, whatever the path: nothing is routed before they are good.
    const auto decided = [this, request](Authenticator::Decision decision) {
        authTicket_ = 0;
        if (decision.verdict == Authenticator::Verdict::Allowed)
            AnswerAllowed(request);
        else
            AnswerRefused(request, decision.verdict == Authenticator::Verdict::TooMany ? 429 : 401,
                          decision.retryAfterSeconds);
    };
    uint64_t ticket = 0;
    const std::optional<Authenticator::Decision> decision =
        auth->Check(peer_, request.Header("Authorization"), decided, ticket);
    if (decision) {
        decided(*decision);
        return;
    }
    authTicket_ = ticket;
    state_ = State::Authenticating;
    bufferevent_disable(bev_.get(), EV_READ);
}

void LiveConnection::AnswerRefused(const HttpRequest& request, int status, int retryAfterSeconds)
{
    const bool keepAlive = status == 401 && request.KeepAlive() && !request.HasBody();
    const std::string body = std::to_string(status) + " " + std::string(HttpAnswer::Reason(status)) + "\n";
    HttpAnswer answer = NewAnswer(status);
    if (status == 401)
        answer.Header("WWW-Authenticate", "Basic realm=\"Brightowl\", charset=\"UTF-8\"");
    else
        answer.Header("Retry-After", std::to_string(retryAfterSeconds));
    answer.Header("Content-Type", "text/plain; charset=utf-8").ContentLength(body.size());
    AddText(Output(), answer.Connection(keepAlive).End());
    if (!headOnly_)
        AddText(Output(), body);
    Queued(keepAlive);
}

void LiveConnection::AnswerAllowed(const HttpRequest& request)
{
    const Route route = RouteRequest(request, loop_.Settings().CamUrl());
    switch (route.kind) {
    case Route::Kind::MethodNotAllowed:
        AnswerError(405, &request);
        return;
    case Route::Kind::NotFound:
        AnswerNotFound(request);
        return;
    case Route::Kind::File:
        AnswerFile(request, route.path);
        return;
    case Route::Kind::State:
        AnswerState(request);
        return;
    case Route::Kind::Stream:
        StartStream();
        return;
    case Route::Kind::Snapshot:
        keepAlive_ = request.KeepAlive() && !request.HasBody();
        if (loop_.Current().picture) {
            AnswerSnapshot(loop_.Current());
            return;
        }
        // Before the camera's first picture: wait for it, for a while.
        state_ = State::AwaitingSnapshot;
        bufferevent_disable(bev_.get(), EV_READ);
        loop_.Watch(*this);
        ArmTimer(loop_.Timings().snapshotWait);
        return;
    }
}

void LiveConnection::AnswerFile(const HttpRequest& request, const std::string& path)
{
    struct stat status
    {
    };
    FileDescriptor file = OpenRegularFile(path, &status);
    if (!file.IsOpen()) {
        AnswerNotFound(request);
        return;
    }
    const bool keepAlive = request.KeepAlive() && !request.HasBody();
    const std::string modified = HttpDate(status.st_mtime);
    const std::optional<std::time_t> since = ParseHttpDate(request.Header("If-Modified-Since").value_or(""));
    if (since && status.st_mtime <= *since) {
        HttpAnswer answer = NewAnswer(304);
        answer.Header("Last-Modified", modified).Connection(keepAlive);
        AddText(Output(), answer.End());
        Queued(keepAlive);
        return;
    }
    const auto size = static_cast<size_t>(status.st_size);
    HttpAnswer answer = NewAnswer(200);
    answer.Header("Content-Type", ContentTypeFor(path)).ContentLength(size).Header("Last-Modified", modified);
    std::string head = answer.Connection(keepAlive).End();
    if (headOnly_ || size == 0) {
        AddText(Output(), head);
        Queued(keepAlive);
        return;
    }
    const bool whole = AddWithFile(Output(), std::move(head), file, size);
    Queued(keepAlive && whole);
}

void LiveConnection::AnswerNotFound(const HttpRequest& request)
{
    bool keepAlive = request.KeepAlive() && !request.HasBody();
    struct stat status
    {
    };
    FileDescriptor page = OpenRegularFile("www/404.html", &status);
    HttpAnswer answer = NewAnswer(404);
    answer.Header("Content-Type", "text/html; charset=utf-8");
    if (page.IsOpen()) {
        answer.ContentLength(static_cast<size_t>(status.st_size));
        std::string head = answer.Connection(keepAlive).End();
        if (headOnly_ || status.st_size == 0)
            AddText(Output(), head);
        else if (!AddWithFile(Output(), std::move(head), page, static_cast<size_t>(status.st_size)))
            keepAlive = false;
    } else {
        answer.ContentLength(sizeof kNotFoundBody - 1);
        AddText(Output(), answer.Connection(keepAlive).End());
        if (!headOnly_)
            AddText(Output(), kNotFoundBody);
    }
    Queued(keepAlive);
}

void LiveConnection::AnswerError(int status, const HttpRequest* request)
{
    // A connection whose request could not be read cannot go on; one whose method is refused can,
    // unless a body we do not read follows its head.
    const bool keepAlive = request != nullptr && request->KeepAlive() && !request->HasBody();
    const std::string body = std::to_string(status) + " " + std::string(HttpAnswer::Reason(status)) + "\n";
    HttpAnswer answer = NewAnswer(status);
    if (status == 405)
        answer.Header("Allow", "GET, HEAD");
    if (status == 503)
        answer.Header("Retry-After", "1").NoCache();
    answer.Header("Content-Type", "text/plain; charset=utf-8").ContentLength(body.size());
    AddText(Output(), answer.Connection(keepAlive).End());
    if (!headOnly_)
        AddText(Output(), body);
    Queued(keepAlive);
}

void LiveConnection::AnswerState(const HttpRequest& request)
{
    const bool keepAlive = request.KeepAlive() && !request.HasBody();
    const std::string body = loop_.State().Json();
    HttpAnswer answer = NewAnswer(200);
    answer.Header("Content-Type", "application/json").NoCache().ContentLength(body.size());
    AddText(Output(), answer.Connection(keepAlive).End());
    if (!headOnly_)
        AddText(Output(), body);
    Queued(keepAlive);
}

void LiveConnection::AnswerSnapshot(const NewestPicture& newest)
{
    evtimer_del(timer_.get());
    const SlotPicture& picture = *newest.picture;
    HttpAnswer answer = NewAnswer(200);
    answer.Header("Content-Type", "image/jpeg").NoCache().Header("X-Timestamp", TimestampText(picture.timestampUs));
    answer.ContentLength(static_cast<size_t>(picture.length));
    const std::string head = answer.Connection(keepAlive_).End();
    if (headOnly_)
        AddText(Output(), head);
    else
        AddPicture(Output(), head, newest.picture, {}, loop_.Tls() != nullptr);
    Queued(keepAlive_);
}

void LiveConnection::StartStream()
{
    HttpAnswer answer = NewAnswer(200);
    answer.Header("Content-Type", kStreamType).NoCache().Connection(false);
    AddText(Output(), answer.End());
    if (headOnly_) {
        Queued(false);
        return;
    }
    AddText(Output(), kDelimiterLine);
    state_ = State::Streaming;
    loop_.Settings().streamViewers.fetch_add(1, std::memory_order_relaxed);
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &kNotSentLowWater, sizeof kNotSentLowWater);
    writable_.reset(event_new(loop_.Base(), fd_, EV_WRITE, OnWritable, this));
    // Still read, to see the viewer leave.
    bufferevent_enable(bev_.get(), EV_READ | EV_WRITE);
    loop_.Watch(*this);
    ready_ = true;
    if (loop_.Current().picture)
        SendPart(loop_.Current());
}

void LiveConnection::OnPicture(const NewestPicture& newest)
{
    if (state_ == State::AwaitingSnapshot && newest.picture) {
        loop_.Unwatch(*this);
        AnswerSnapshot(newest);
    } else if (state_ == State::Streaming && ready_ && newest.picture && newest.sequence > sentSequence_) {
        SendPart(newest);
    }
}

void LiveConnection::SendPart(const NewestPicture& newest)
{
    const SlotPicture& picture = *newest.picture;
    std::string header = "Content-Type: image/jpeg\r\nContent-Length: " + std::to_string(picture.length) +
                         "\r\nX-Timestamp: " + TimestampText(picture.timestampUs) + "\r\n\r\n";
    evbuffer* output = Output();
    AddPicture(output, header, newest.picture, kPartEnd, loop_.Tls() != nullptr);
    sentSequence_ = newest.sequence;
    ready_ = false;
}

void LiveConnection::ViewerReady()
{
    // The part has left the buffer; once the kernel has sent most of it the viewer is ready.
    if (NotSentBytes(fd_) >= kNotSentLowWater) {
        if (writable_)
            event_add(writable_.get(), nullptr);
        return;
    }
    ready_ = true;
    const NewestPicture& newest = loop_.Current();
    if (newest.picture && newest.sequence > sentSequence_)
        SendPart(newest);
}

void LiveConnection::OnWritable(evutil_socket_t, short, void* self)
{
    auto& connection = *static_cast<LiveConnection*>(self);
    if (connection.state_ == State::Streaming && evbuffer_get_length(connection.Output()) == 0)
        connection.ViewerReady();
}

void LiveConnection::Queued(bool keepAlive)
{
    keepAlive_ = keepAlive;
    state_ = State::Answering;
    // Reading goes on (to see the client leave), but a pipelined request waits in the input until
    // this answer has left; the input's high-water mark bounds what can pile up.
    // Every answer has at least its head to send: the write callback (AnswerDone) follows.
    bufferevent_enable(bev_.get(), EV_WRITE);
}

void LiveConnection::AnswerDone()
{
    if (!keepAlive_) {
        // With nothing of the client's left unread, closing at once cannot reset the connection.
        int unread = 0;
        if (evbuffer_get_length(bufferevent_get_input(bev_.get())) == 0 && ::ioctl(fd_, FIONREAD, &unread) == 0 &&
            unread == 0 && loop_.Tls() == nullptr)
            Close();
        else
            Linger();
        return;
    }
    state_ = State::ReadingHead;
    headOnly_ = false;
    ArmTimer(loop_.Timings().idleTimeout);
    bufferevent_enable(bev_.get(), EV_READ);
    ReadHeads();
}

void LiveConnection::Linger()
{
    // Closing at once with request bytes unread would reset the connection, and the client could
    // lose the end of the answer; so the write side is shut and the client's end awaited.
    state_ = State::Lingering;
    ::shutdown(fd_, SHUT_WR);
    evbuffer_drain(bufferevent_get_input(bev_.get()), SIZE_MAX);
    bufferevent_enable(bev_.get(), EV_READ);
    ArmTimer(loop_.Timings().lingerTimeout);
}

} // namespace brightowl
