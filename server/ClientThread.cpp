/*
 * Serves one accepted connection on its own thread. Create starts Run together with a second
 * callable that raises the server's reap flag. Run takes the context over, makes the socket
 * non-blocking, logs, answers, logs again, then shuts down and drains the socket, and closes it on
 * every path. Answer reads one request and replies with 501 for an unimplemented method. It
 * streams the camera for the camera path and otherwise sends a file, falling back to 404 when the
 * file cannot be opened.
 */
#include "server/ClientThread.h"

#include "common/Prompt.h"
#include "server/CameraStream.h"
#include "server/ConnectionLog.h"
#include "server/Request.h"
#include "server/RequestPath.h"
#include "server/SendAll.h"
#include "server/SendFile.h"
#include "server/ServerState.h"

#include <vector>

namespace brightowl {

namespace {

constexpr char kNotImplemented[] = "HTTP/1.0 501 Not Implemented\r\n";
constexpr char kNotFound[] = "HTTP/1.0 404 File Not Found\r\n\r\n";

} // namespace

ClientThread::ClientThread(std::unique_ptr<ClientContext> context) : context_(std::move(context)) {}

bool ClientThread::Create()
{
    ServerState& state = context_->serverState;
    // The lambda keeps a reference to the ServerState, so the state must outlive this thread.
    return thread_.Create([this] { Run(); }, [&state] { state.reapFlag.store(kFlagUp, std::memory_order_release); });
}

void ClientThread::Run()
{
    // Moving the context out leaves context_ empty and frees the context on this thread when Run
    // returns.
    std::unique_ptr<ClientContext> context = std::move(context_);
    // Taking the connection over: it must be non-blocking; a connection that cannot be made so
    // is closed (below) without an answer or a log line.
    if (context->socket.MakeNonBlocking()) {
        LogLine(*context, "Connection received from: ");
        Answer(*context);
        LogLine(*context, "Connection closed: ");
        context->socket.ShutdownAndDrain();
    }
    context->socket.Close();
    context.reset();
}

void ClientThread::LogLine(ClientContext& context, const char* what)
{
    if (context.logConnections == 0)
        return;
    std::optional<std::string> peer = context.socket.PeerAddress();
    if (!peer)
        return;
    // A failed log write produces a warning through the prompt; the stop flag is passed along with
    // it.
    if (WriteLogLine(what + *peer) == LogWriteResult::Failed) {
        ServerState& state = context.serverState;
        state.prompt.MessageFromWorker("", "Error writing to log file!", PromptIcon::Warning, state.stopFlag);
    }
}

void ClientThread::Answer(ClientContext& context)
{
    Clock& clock = context.serverState.clock;
    std::string request;
    const ConnectionWait wait = context.Wait();
    if (!ReadRequest(context.socket, clock, request, wait))
        return;
    RequestLine line = ParseRequest(request);
    if (line.kind == RequestLine::Kind::NotImplemented) {
        SendText(kNotImplemented, context.socket, clock, false, wait);
        return;
    }
    // Request kinds other than Get and NotImplemented close without any answer.
    if (line.kind != RequestLine::Kind::Get)
        return;
    if (EqualsIgnoringCase(line.target, context.camUrl)) {
        std::vector<uint8_t> sendBuffer;
        SendCameraStream(context, clock, sendBuffer);
        return;
    }
    std::optional<std::string> path = MapRequestPath(line.target);
    if (!path)
        return;
    // A mapped path equal to "www/" in any case is served as the index page.
    const std::string file = EqualsIgnoringCase(*path, "www/") ? "www/index.html" : *path;
    // Only CannotOpen gets the 404 reply. Other send failures end the connection quietly, and the
    // 404 page's own result is not checked.
    if (SendFile(file, context.socket, clock, true, wait) == SendFileResult::CannotOpen) {
        SendText(kNotFound, context.socket, clock, false, wait);
        SendFile("www/404.html", context.socket, clock, false, wait);
    }
}

} // namespace brightowl
