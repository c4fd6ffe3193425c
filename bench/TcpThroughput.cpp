// The ceiling for the camera stream: one sender and one receiver over a loopback TCP connection,
// 64 KiB writes as fast as they go for S seconds. Prints the bytes a second the receiver got.
//
//   tcp_throughput [--seconds S]
#include "bench/BenchArgs.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    const double seconds = brightowl::bench::BenchArgs(argc, argv).Number("--seconds", 3);
    // Leaving sin_port zero lets the kernel pick a free loopback port, and getsockname then writes
    // that port back into address, which the sender thread connects to.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("listen");
        return 1;
    }
    std::atomic<bool> quit{false};
    // The sender captures address and quit by reference, so it must start only after getsockname
    // has filled in the port.
    std::thread sender([&] {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return;
        }
        std::vector<char> chunk(64 * 1024, 'x');
        // MSG_NOSIGNAL makes a send on a connection the receiver has shut down return an error
        // rather than raise SIGPIPE, so the loop ends through its condition.
        while (!quit && ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
        }
        ::close(fd);
    });
    int fd = ::accept(listener, nullptr, nullptr);
    std::vector<char> buffer(256 * 1024);
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // The seconds value is converted to the clock's own duration type, so a fractional value such
    // as 0.5 is kept as half a second.
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    unsigned long long bytes = 0;
    while (Clock::now() < end) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        // A closed or failed connection ends the loop early, and the rate then uses the shorter
        // time actually measured.
        if (n <= 0)
            break;
        bytes += static_cast<unsigned long long>(n);
    }
    // The wall time is measured rather than taken from seconds, because the last recv can return
    // after end.
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    quit = true;
    ::shutdown(fd, SHUT_RDWR);
    sender.join();
    ::close(fd);
    ::close(listener);
    // The rate is bytes per wall second in units of 1e9, so 6e9 bytes over 3.0 s prints 2.000.
    std::printf("gbytes_s %.3f seconds %.2f\n", static_cast<double>(bytes) / wall / 1e9, wall);
    return 0;
}
