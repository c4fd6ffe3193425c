#include "server/CameraStream.h"

#include "frameslot/FrameSlot.h"
#include "server/ClientContext.h"
#include "server/SendAll.h"
#include "server/ServerTimings.h"

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

namespace brightowl {

namespace {

constexpr char kStreamHeaderFormat[] = "HTTP/1.0 200 OK\r\nContent-type: multipart/x-mixed-replace;boundary=%s\r\n";
constexpr char kPartType[] = "Content-Type: image/jpeg\r\n";
constexpr char kLineEnd[] = "\r\n";

// Builds one part from the newest picture while the frame lock is held, and releases the lock.
// The part's length, or 0 when the slot holds no picture or the buffer cannot grow. sequence
// receives the number of the picture taken.
size_t BuildPart(ClientContext& context, std::vector<uint8_t>& sendBuffer, uint64_t& sequence)
{
    const int32_t length = context.slot.LockFrame();
    sequence = context.slot.LockedSequence();
    if (length < 1) {
        context.slot.CopyFrameAndUnlock(nullptr);
        return 0;
    }
    const std::string header = PartHeader(length);
    const size_t partLength = header.size() + static_cast<size_t>(length);
    if (partLength > sendBuffer.size()) {
        try {
            sendBuffer.resize(partLength);
        } catch (const std::bad_alloc&) {
            // Without room for the picture the lock is released without a copy and the stream ends.
            context.slot.CopyFrameAndUnlock(nullptr);
            return 0;
        }
    }
    std::memcpy(sendBuffer.data(), header.data(), header.size());
    context.slot.CopyFrameAndUnlock(sendBuffer.data() + header.size());
    return partLength;
}

// True once the viewer has closed or reset its end. Request bytes it still sends do not count.
bool ViewerHasGone(const Socket& socket)
{
    pollfd entry{socket.Fd(), POLLRDHUP, 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// False when the server stops or the viewer goes before a picture newer than seen arrives.
template <typename Stopped> bool AwaitNewerPicture(ClientContext& context, uint64_t seen, const Stopped& stopped)
{
    while (!context.slot.WaitForNewerFor(seen, stopped, timings::kLiveDepartureCheck)) {
        if (stopped() || ViewerHasGone(context.socket))
            return false;
    }
    return true;
}

// Live: a viewer that comes before the camera's first picture waits for it rather than getting a
// stream that ends at its header. False when the server stops or the viewer goes first. A failed
// encoding (length -1) is left to end the stream as it always does.
template <typename Stopped> bool AwaitFirstPicture(ClientContext& context, const Stopped& stopped)
{
    for (;;) {
        const int32_t length = context.slot.LockFrame();
        const uint64_t sequence = context.slot.LockedSequence();
        context.slot.CopyFrameAndUnlock(nullptr);
        if (length != 0)
            return true;
        if (!AwaitNewerPicture(context, sequence, stopped))
            return false;
    }
}

} // namespace

std::string StreamHeader()
{
    char header[128];
    const int length = std::snprintf(header, sizeof header, kStreamHeaderFormat, kStreamDelimiter);
    return std::string(header, static_cast<size_t>(length));
}

std::string PartHeader(int32_t length)
{
    char lengthLine[48];
    const int lineLength = std::snprintf(lengthLine, sizeof lengthLine, "Content-Length: %d\r\n\r\n", length);
    return std::string(kPartType) + std::string(lengthLine, static_cast<size_t>(lineLength));
}

void SendCameraStream(ClientContext& context, Clock& clock, std::vector<uint8_t>& sendBuffer)
{
    const StreamTuning& tuning = context.tuning;
    const std::string_view delimiter = tuning.live ? kLiveStreamDelimiter : kStreamDelimiter;
    const auto stopped = [&context] { return context.stopFlag.load(std::memory_order_acquire) == kFlagUp; };
    if (tuning.sendBufferBytes > 0)
        context.socket.SetSendBufferSize(tuning.sendBufferBytes);
    int32_t socketBuffer = 0;
    if (tuning.noDelay)
        context.socket.SetNoDelay(true);
    const std::string header = StreamHeader();
    const ConnectionWait wait = context.Wait();
    Socket& socket = context.socket;
    if (SendText(header, socket, clock, false, wait) == SendAllResult::Failed ||
        SendText(delimiter, socket, clock, false, wait) == SendAllResult::Failed)
        return;
    if (tuning.live && !AwaitFirstPicture(context, stopped))
        return;
    bool sentOne = false;
    uint64_t sentSequence = 0;
    while (!stopped()) {
        // Live: no part until there is a newer picture (never the same twice in a row); a slow
        // viewer then gets whatever is newest, the ones in between skipped.
        if (tuning.live && sentOne && !AwaitNewerPicture(context, sentSequence, stopped))
            return;
        const size_t partLength = BuildPart(context, sendBuffer, sentSequence);
        if (partLength == 0)
            return;
        if (tuning.sendBufferBytes == StreamTuning::kSendBufferFitsPart &&
            partLength > static_cast<size_t>(socketBuffer)) {
            socketBuffer = static_cast<int32_t>(partLength);
            context.socket.SetSendBufferSize(socketBuffer);
        }
        if (SendAll(sendBuffer.data(), static_cast<uint32_t>(partLength), socket, clock, tuning.coalesce, wait) ==
                SendAllResult::Failed ||
            SendText(kLineEnd, socket, clock, tuning.coalesce, wait) == SendAllResult::Failed ||
            SendText(delimiter, socket, clock, false, wait) == SendAllResult::Failed)
            return;
        sentOne = true;
    }
}

} // namespace brightowl
