#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace brightowl {

// The connection log "Brightowl.log" in the current directory.
inline constexpr const char* kLogFileName = "Brightowl.log";

// One log line: "MM/DD/YY HH:MM:SS message\n" from a local date and time.
std::string FormatLogLine(const std::tm& local, const std::string& message);

// WriteLogLine's result, with the numbers callers of the server know it by.
enum class LogWriteResult : int32_t
{
    Failed = 0, // the file cannot be opened or written
    Written = 1
};

// Appends one line with the local date and time; the file is opened and closed for every line.
LogWriteResult WriteLogLine(const std::string& message);

} // namespace brightowl
