#pragma once

#include "live/EventHandles.h"
#include "live/HttpAnswer.h"
#include "live/HttpRequest.h"

#include <cstdint>
#include <string>

namespace brightowl {

class LiveLoop;
struct NewestPicture;
struct Route;

// One connection of the live server, on the loop's thread: reads request heads, answers them,
// and streams pictures. Its progress is one explicit state; the loop owns it.
class LiveConnection
{
public:
    enum class State
    {
        ReadingHead,      // waiting for a complete request head (the head or idle timer runs)
        Answering,        // an answer is leaving; then the next head, or Lingering
        Streaming,        // the camera stream: a part whenever the viewer is ready and a newer picture is there
        Authenticating,   // the request's password is being checked (off the loop)
        AwaitingSnapshot, // /snapshot before the first picture (the snapshot timer runs)
        Lingering         // answered, write side shut: waits for the client's end, then closes
    };

    // A connection accepted from peer (the address as the log writes it). A refused one (past the
    // client limit) gets 503 at once and lingers.
    LiveConnection(LiveLoop& loop, evutil_socket_t fd, std::string peer, bool refused);
    ~LiveConnection();
    LiveConnection(const LiveConnection&) = delete;
    LiveConnection& operator=(const LiveConnection&) = delete;

    // False when libevent could not take the socket over (the connection is then retired).
    bool Start();
    // The loop has a newer picture; a streaming viewer that is ready gets it, a waiting snapshot too.
    void OnPicture(const NewestPicture& newest);
    // Ends the connection now: closes it and hands it back to the loop.
    void Close();

    State GetState() const { return state_; }
    bool Refused() const { return refused_; }
    const std::string& Peer() const { return peer_; }
    // Where the loop keeps it among the connections it hands pictures to; -1 when it is not there.
    int32_t watchIndex = -1;

private:
    static void OnRead(bufferevent* bev, void* self);
    static void OnWrite(bufferevent* bev, void* self);
    static void OnEvent(bufferevent* bev, short events, void* self);
    static void OnTimer(evutil_socket_t fd, short events, void* self);
    static void OnWritable(evutil_socket_t fd, short events, void* self);

    void ReadHeads();
    void Answer(const HttpRequest& request);
    void AnswerAllowed(const HttpRequest& request);
    void AnswerRefused(const HttpRequest& request, int status, int retryAfterSeconds);
    // A new answer's head, with what every answer of this server carries.
    HttpAnswer NewAnswer(int status) const;
    void AnswerFile(const HttpRequest& request, const std::string& path);
    void AnswerNotFound(const HttpRequest& request);
    void AnswerError(int status, const HttpRequest* request);
    void AnswerState(const HttpRequest& request);
    void AnswerSnapshot(const NewestPicture& newest);
    void StartStream();
    void SendPart(const NewestPicture& newest);
    void ViewerReady();
    // An answer is queued: the connection goes on to the next head (keep-alive) or lingers.
    void Queued(bool keepAlive);
    void AnswerDone();
    void Linger();
    void ArmTimer(std::chrono::milliseconds after);
    evbuffer* Output() const;

    LiveLoop& loop_;
    evutil_socket_t fd_;
    std::string peer_;
    bool refused_;
    State state_ = State::ReadingHead;
    BuffereventPtr bev_;
    EventPtr timer_;
    EventPtr writable_; // a streaming viewer's socket can take more (TCP_NOTSENT_LOWAT)
    bool keepAlive_ = false;
    uint64_t authTicket_ = 0; // while Authenticating
    bool closed_ = false;
    // The request being answered (its version and method shape the answer).
    int minorVersion_ = 1;
    bool headOnly_ = false;
    // Streaming: whether the last part has left, and the number of the last picture sent.
    bool ready_ = true;
    uint64_t sentSequence_ = 0;
};

} // namespace brightowl
