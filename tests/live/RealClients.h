#pragma once

#include "tests/server/ChromiumPage.h"

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace brightowl::test {

struct CommandResult
{
    int exitCode = -1;
    std::string output; // stdout, and stderr unless it is kept apart
};

// Runs a shell command line to its end (at most timeoutSeconds) and collects what it prints.
inline CommandResult RunCommand(const std::string& command, int timeoutSeconds, bool withErrors = true)
{
    CommandResult result;
    const std::string line =
        "timeout -k 5 " + std::to_string(timeoutSeconds) + " " + command + (withErrors ? " 2>&1" : " 2>/dev/null");
    std::FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// What the page's <img id="camera"> shows, polled until count different pictures were seen (or
// fifteen seconds went by): each as "WIDTHxHEIGHT:hash of its pixels".
inline std::set<std::string> ShownPictures(ChromiumPage& page, size_t count)
{
    const std::string fingerprint =
        "(() => { const i = document.getElementById('camera'); if (!i || !i.complete || !i.naturalWidth) return "
        "'none'; const c = document.createElement('canvas'); c.width = i.naturalWidth; c.height = i.naturalHeight; "
        "const x = c.getContext('2d'); x.drawImage(i, 0, 0); const d = x.getImageData(0, 0, c.width, "
        "c.height).data; let h = 0; for (let k = 0; k < d.length; ++k) h = (Math.imul(h, 31) + d[k]) | 0; "
        "return i.naturalWidth + 'x' + i.naturalHeight + ':' + h; })()";
    std::set<std::string> seen;
    for (int i = 0; i < 100 && seen.size() < count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        if (std::optional<std::string> value = page.Evaluate(fingerprint); value && *value != "none")
            seen.insert(*value);
    }
    return seen;
}

} // namespace brightowl::test
