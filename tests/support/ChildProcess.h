#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace brightowl::test {

// Starts a program as a user's shell would: words[0] is the program's path, the rest its arguments;
// it gets exactly the given environment, runs in workingFolder and writes its output into files
// (stderr into stdout's file when it has none of its own). The child's pid, or nothing when it
// cannot be started; the caller waits for it.
inline std::optional<pid_t> StartChild(std::vector<std::string> words, std::vector<std::string> environment,
                                       const std::string& workingFolder, const std::string& stdoutFile,
                                       const std::optional<std::string>& stderrFile = std::nullopt)
{
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (stderrFile)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    else
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return std::nullopt;
    return pid;
}

} // namespace brightowl::test
