#pragma once

#include "server/FileDescriptor.h"

#include <sys/stat.h>

#include <string>

namespace brightowl {

// The path opened for reading if it is a regular file, else none (not open); status, when given,
// receives what fstat() said of it. Both servers answer a folder, a FIFO or a device as missing.
FileDescriptor OpenRegularFile(const std::string& path, struct stat* status = nullptr);

} // namespace brightowl
