/*
 * Writes the camera path's multipart stream. It sends the header and a first delimiter line, then
 * repeats parts, each a part header, the picture bytes, a line end and the delimiter. BuildPart
 * holds the frame slot's lock from LockFrame until CopyFrameAndUnlock, and each of its exits makes
 * that call once. The shared send buffer grows only when a larger part arrives.
 */
#include "server/CameraStream.h"

#include "frameslot/FrameSlot.h"
#include "server/ClientContext.h"
#include "server/SendAll.h"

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
// The part's length, or 0 when the slot holds no picture or the buffer cannot grow.
size_t BuildPart(ClientContext& context, std::vector<uint8_t>& sendBuffer)
{
    // A length below 1 means no picture, but the lock must still be released, so a null copy is
    // made.
    const int32_t length = context.slot.LockFrame();
    if (length < 1) {
        context.slot.CopyFrameAndUnlock(nullptr);
        return 0;
    }
    // For a 5000-byte picture, the type line (26 bytes) plus "Content-Length: 5000" with two line
    // ends (24 bytes) gives a 50-byte header and a 5050-byte part.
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

} // namespace

std::string StreamHeader()
{
    char header[128];
    // The delimiter's own line end closes the Content-type line, and the format's final line end
    // closes the header.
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
    if (tuning.sendBufferBytes > 0)
        context.socket.SetSendBufferSize(tuning.sendBufferBytes);
    // This is the send buffer size last set in fit-part mode. It starts at 0, so the first part
    // always sets it.
    int32_t socketBuffer = 0;
    if (tuning.noDelay)
        context.socket.SetNoDelay(true);
    const std::string header = StreamHeader();
    const ConnectionWait wait = context.Wait();
    Socket& socket = context.socket;
    if (SendText(header, socket, clock, false, wait) == SendAllResult::Failed ||
        SendText(kStreamDelimiter, socket, clock, false, wait) == SendAllResult::Failed)
        return;
    while (!wait.Stopped()) {
        const size_t partLength = BuildPart(context, sendBuffer);
        if (partLength == 0)
            return;
        // In fit-part mode the socket buffer follows the largest part seen. Parts of 4000, 6000
        // and 5000 bytes set it to 4000, then 6000, and then leave it.
        if (tuning.sendBufferBytes == StreamTuning::kSendBufferFitsPart &&
            partLength > static_cast<size_t>(socketBuffer)) {
            socketBuffer = static_cast<int32_t>(partLength);
            context.socket.SetSendBufferSize(socketBuffer);
        }
        if (SendAll(sendBuffer.data(), static_cast<uint32_t>(partLength), socket, clock, tuning.coalesce, wait) ==
                SendAllResult::Failed ||
            SendText(kLineEnd, socket, clock, tuning.coalesce, wait) == SendAllResult::Failed ||
            SendText(kStreamDelimiter, socket, clock, false, wait) == SendAllResult::Failed)
            return;
    }
}

} // namespace brightowl
