#pragma once

#include "capture/BitmapInfoHeader.h"
#include "capture/JpegEncoder.h"
#include "frameslot/FrameSlot.h"
#include "frameslot/StreamingControl.h"
#include "server/ServerController.h"
#include "tests/server/LoopbackPair.h"
#include "tests/server/TempFolder.h"
#include "tests/server/TestClocks.h"
#include "tests/support/RecordingPrompt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace brightowl::test {

// A viewer that keeps reading (and dropping) what the server streams, so that the stream does not
// stall, until it is destroyed.
class Viewer
{
public:
    Viewer(Socket connection, size_t headerBytes) : socket_(std::move(connection))
    {
        header_ = ReadExactly(socket_, headerBytes);
        timeval timeout{0, 50000};
        ::setsockopt(socket_.Fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        reader_ = std::thread([this] {
            char buffer[65536];
            while (!quit_) {
                ssize_t n = ::recv(socket_.Fd(), buffer, sizeof buffer, 0);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                    break;
            }
        });
    }
    ~Viewer()
    {
        quit_ = true;
        reader_.join();
    }
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    const std::string& Header() const { return header_; }

private:
    Socket socket_;
    std::string header_;
    std::atomic<bool> quit_{false};
    std::thread reader_;
};

// The camera's side of the server: whether frames flow, and a start that can be refused.
class RecordingStreaming : public StreamingControl
{
public:
    int32_t StartStreaming() override
    {
        if (refuseStart)
            return -1;
        streaming = true;
        return 0;
    }
    void StopStreaming() override { streaming = false; }

    std::atomic<bool> refuseStart{false};
    std::atomic<bool> streaming{false};
};

// The real ServerController on a free port, in a temporary current directory with a www/ folder,
// reading a real latest-frame slot that the test publishes JPEG pictures into as the camera would.
class ServerFixture : public ::testing::Test
{
protected:
    static constexpr int32_t kQuality = 35;
    static constexpr int32_t kWidth = 32;
    static constexpr int32_t kHeight = 24;

    void SetUp() override
    {
        std::filesystem::create_directory("www");
        slot_.Allocate(kWidth * kHeight * 4);
    }

    void TearDown() override
    {
        if (server_)
            server_->StopServer();
    }

    // Real time runs five times faster for the server: a 6 s time-out takes 1.2 s.
    virtual Clock& ServerClock() { return fastClock_; }

    void Start(int32_t logConnections = 0, uint32_t maxClients = 5, const std::string& camUrl = "/video",
               uint32_t port = 0)
    {
        server_ = std::make_unique<ServerController>(logConnections, maxClients, port, camUrl, slot_, streaming_,
                                                     prompt_, ServerClock());
        ASSERT_EQ(server_->StartServer(), ServerResult::Done);
        port_ = WaitForListener();
        ASSERT_NE(port_, 0u);
    }

    // The listening port once the listener is up; 0 when it did not come up.
    uint32_t WaitForListener()
    {
        for (int i = 0; i < 2000; ++i) {
            if (uint32_t port = server_->GetListeningPort(); port != 0)
                return port;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return 0;
    }

    // Sends the raw request and returns everything the server sends until it closes.
    std::string Exchange(const std::string& request)
    {
        Socket client = ConnectLoopback(port_);
        EXPECT_TRUE(client.IsValid());
        WriteAll(client, request);
        return ReadUntilClosed(client);
    }

    // A stream that stays open and is read; its first bytes (the header and the delimiter) kept.
    std::unique_ptr<Viewer> OpenViewer() { return std::make_unique<Viewer>(OpenStream(), StreamStart().size()); }

    // The stream header and the first delimiter line.
    std::string StreamStart() const
    {
        return "HTTP/1.0 200 OK\r\nContent-type: multipart/x-mixed-replace;boundary=Brightowl\r\n\r\n" + Delimiter();
    }
    std::string Delimiter() const { return "Brightowl\r\n"; }

    Socket OpenStream(const std::string& target = "/video")
    {
        Socket client = ConnectLoopback(port_);
        WriteAll(client, "GET " + target + " HTTP/1.0\r\n\r\n");
        return client;
    }

    static BitmapInfoHeader PictureFormat()
    {
        BitmapInfoHeader format;
        format.biWidth = kWidth;
        format.biHeight = kHeight;
        format.biBitCount = 24;
        return format;
    }

    // A 32 x 24 picture of 24-bit rows; seed makes pictures differ.
    static std::vector<uint8_t> Picture(uint8_t seed)
    {
        std::vector<uint8_t> rows(static_cast<size_t>(kWidth * kHeight * 3));
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i] = static_cast<uint8_t>((i * 5 + seed * 37) ^ (i / 96 * seed));
        return rows;
    }

    // Publishes the picture's JPEG into the slot as the capture thread would.
    void Deliver(const std::vector<uint8_t>& rows) { Publish(Jpeg(rows)); }

    // Puts these bytes into the slot as its newest picture.
    void Publish(const std::string& jpeg)
    {
        ASSERT_LE(jpeg.size(), static_cast<size_t>(slot_.Capacity()));
        std::memcpy(slot_.WriteBuffer(), jpeg.data(), jpeg.size());
        slot_.Publish(static_cast<int32_t>(jpeg.size()));
    }

    // The JPEG of a picture of PictureFormat(), at the slot's quality.
    std::string Jpeg(const std::vector<uint8_t>& rows)
    {
        std::vector<uint8_t> output(1 << 20);
        const JpegResult result = EncodeJpegPicture(PictureFormat(), rows.data(), output.data(),
                                                    static_cast<int32_t>(output.size()), kQuality);
        EXPECT_GT(result.size, 0);
        return std::string(reinterpret_cast<const char*>(output.data()), static_cast<size_t>(std::max(result.size, 0)));
    }

    void WriteWwwFile(const std::string& name, const std::string& bytes)
    {
        std::ofstream("www/" + name, std::ios::binary) << bytes;
    }

    // A connection whose receive buffer is as small as the kernel allows, so that little of the
    // stream can wait in it.
    Socket ConnectSmallWindow()
    {
        Socket client = ConnectLoopbackFrom(port_, 4096);
        EXPECT_TRUE(client.IsValid());
        return client;
    }

    // Waits (bounded) until the connection count reads count.
    bool WaitForConnections(int32_t count)
    {
        for (int i = 0; i < 3000; ++i) {
            if (server_->GetConnectionCount() == count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    TempFolder folder_; // first: the current directory for everything below
    FrameSlot slot_;
    RecordingStreaming streaming_;
    RecordingPrompt prompt_;
    FastClock fastClock_{5};
    std::unique_ptr<ServerController> server_; // after the device: stopped before it goes
    uint32_t port_ = 0;
};

} // namespace brightowl::test
