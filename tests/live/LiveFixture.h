#pragma once

#include "frameslot/FrameSlot.h"
#include "frameslot/StreamingControl.h"
#include "live/LiveServer.h"
#include "tests/server/LoopbackPair.h"
#include "tests/server/TempFolder.h"
#include "tests/support/RecordingPrompt.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brightowl::test {

// The camera's side of the server: whether frames flow.
class StreamingSwitch : public StreamingControl
{
public:
    int32_t StartStreaming() override
    {
        streaming = true;
        return 0;
    }
    void StopStreaming() override { streaming = false; }
    std::atomic<bool> streaming{false};
};

// An answer as the client reads it.
struct Answer
{
    std::string statusLine;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
    bool complete = false; // the head arrived whole

    std::string Header(const std::string& name) const
    {
        auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
    bool Has(const std::string& name) const { return headers.count(name) != 0; }
};

// Splits "head\r\n\r\nbody" into an Answer; the body is whatever follows the head.
inline Answer ParseAnswer(const std::string& bytes)
{
    Answer answer;
    const size_t end = bytes.find("\r\n\r\n");
    if (end == std::string::npos)
        return answer;
    answer.complete = true;
    const std::string head = bytes.substr(0, end);
    size_t lineEnd = head.find("\r\n");
    answer.statusLine = head.substr(0, lineEnd);
    while (lineEnd != std::string::npos) {
        const size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const size_t colon = line.find(':');
        std::string name = line.substr(0, colon);
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        answer.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    answer.body = bytes.substr(end + 4);
    return answer;
}

// A small JPEG whose colour is shade, made with TurboJPEG; with noise, a picture that barely
// compresses (tens of kilobytes at 320 x 240), different for every shade.
inline std::string MakeJpeg(uint8_t shade, int width = 32, int height = 24, bool noise = false)
{
    std::vector<uint8_t> rgb(static_cast<size_t>(width * height * 3), shade);
    uint32_t state = shade * 2654435761u + 1;
    for (uint8_t& value : rgb) {
        if (!noise)
            break;
        state = state * 1664525u + 1013904223u;
        value = static_cast<uint8_t>(state >> 24);
    }
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, 80, 0);
    std::string jpeg(reinterpret_cast<const char*>(out), size);
    tjFree(out);
    tjDestroy(handle);
    return jpeg;
}

// The width and height TurboJPEG reads from a JPEG; none when it cannot.
inline std::optional<std::pair<int, int>> DecodedSize(const std::string& jpeg)
{
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    std::vector<uint8_t> rgb;
    bool ok = tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), &width,
                                  &height, &subsampling, &colourspace) == 0;
    if (ok) {
        rgb.resize(static_cast<size_t>(width * height * 3));
        ok = tjDecompress2(handle, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), rgb.data(), width,
                           0, height, TJPF_RGB, 0) == 0;
    }
    tjDestroy(handle);
    if (!ok)
        return std::nullopt;
    return std::make_pair(width, height);
}

// The real live server on a free port of 127.0.0.1, in a temporary current directory with a www/
// folder, reading a real frame slot that the test publishes pictures into as the camera would.
// Its waits are shortened so that time-outs are tested in a fraction of a second.
class LiveFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directory("www");
        slot_.Allocate(1 << 20);
        options_.timings.headTimeout = std::chrono::milliseconds(400);
        options_.timings.idleTimeout = std::chrono::milliseconds(400);
        options_.timings.snapshotWait = std::chrono::milliseconds(300);
        options_.timings.lingerTimeout = std::chrono::milliseconds(300);
    }

    void TearDown() override
    {
        if (server_)
            server_->StopServer();
    }

    void Start(uint32_t maxClients = 5, int32_t logConnections = 0, const std::string& camUrl = "/video")
    {
        server_ =
            std::make_unique<LiveServer>(logConnections, maxClients, 0, camUrl, slot_, streaming_, prompt_, options_);
        ASSERT_EQ(server_->StartServer(), ServerResult::Done);
        port_ = server_->GetListeningPort();
        ASSERT_NE(port_, 0u);
    }

    // Puts these bytes into the slot as its newest picture.
    void Publish(const std::string& jpeg, int64_t timestampUs = 0)
    {
        ASSERT_LE(jpeg.size(), static_cast<size_t>(slot_.Capacity()));
        std::memcpy(slot_.WriteBuffer(), jpeg.data(), jpeg.size());
        slot_.Publish(static_cast<int32_t>(jpeg.size()), timestampUs);
    }

    // Sends the raw bytes on a new connection and reads until the server closes it.
    std::string Exchange(const std::string& request)
    {
        Socket client = ConnectLoopback(port_);
        EXPECT_TRUE(client.IsValid());
        WriteAll(client, request);
        return ReadUntilClosed(client, 5000);
    }

    // Reads one answer with a Content-Length body (or none) from a connection that stays open.
    static Answer ReadAnswer(Socket& client, bool headOnly = false)
    {
        std::string bytes;
        while (bytes.find("\r\n\r\n") == std::string::npos) {
            std::string more = ReadExactly(client, 1, 3000);
            if (more.empty())
                return ParseAnswer(bytes);
            bytes += more;
        }
        Answer answer = ParseAnswer(bytes);
        const std::string length = answer.Header("content-length");
        if (!headOnly && !length.empty())
            answer.body = ReadExactly(client, std::stoul(length), 3000);
        return answer;
    }

    void WriteWwwFile(const std::string& name, const std::string& bytes)
    {
        std::ofstream("www/" + name, std::ios::binary) << bytes;
    }

    // Waits (bounded) until the predicate holds.
    template <typename Predicate> static bool WaitUntil(Predicate predicate, int milliseconds = 3000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (!predicate()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    TempFolder folder_;
    FrameSlot slot_;
    StreamingSwitch streaming_;
    RecordingPrompt prompt_;
    LiveOptions options_;
    std::unique_ptr<LiveServer> server_;
    uint32_t port_ = 0;
};

} // namespace brightowl::test
