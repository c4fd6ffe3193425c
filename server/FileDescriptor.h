#pragma once

#include <unistd.h>

namespace brightowl {

// Owns one open file descriptor and closes it when it goes; -1 when it holds none. One thread.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() { Close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other) {
            Close();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }

    // Gives the descriptor up to a new owner without closing it.
    int Release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

    // Closes it now; false when there was none or close() failed (for a written file: the bytes
    // may not have reached it).
    bool Close()
    {
        if (fd_ < 0)
            return false;
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

} // namespace brightowl
