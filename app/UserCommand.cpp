/*
 * Carries out the two user-file commands. RunUserCommand checks the name, then either removes the
 * user with RemoveUser or hands over to SetPassword. SetPassword opens /dev/tty, asks twice
 * through AskWithoutEcho, hashes the first answer and writes the hash with SetUserHash. Every
 * failure prints one line to stderr and gives exit code 1; success prints one line to stdout and
 * gives 0.
 */
#include "app/UserCommand.h"

#include "app/CommandLine.h"
#include "live/UsersFile.h"
#include "server/FileDescriptor.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

namespace brightowl {

namespace {

// One line read from the terminal with echo off; none at its end or when there is no terminal.
std::optional<std::string> AskWithoutEcho(int tty, const char* question)
{
    // Echo goes off before the question is asked: whatever is typed once it shows is never seen.
    termios saved{};
    // When tty is not a terminal, tcgetattr fails: echo is left alone and nothing is restored, but
    // the line is still read.
    const bool terminal = ::tcgetattr(tty, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the Enter, so the next output starts on a fresh line while the typed
        // characters stay hidden.
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    (void)!::write(tty, question, std::char_traits<char>::length(question));
    std::string line;
    char c = 0;
    bool ended = false;
    // One byte per read, so nothing typed past the newline is taken from the terminal.
    while (::read(tty, &c, 1) == 1) {
        if (c == '\n') {
            ended = true;
            break;
        }
        line += c;
    }
    if (terminal)
        ::tcsetattr(tty, TCSAFLUSH, &saved);
    // Input that ends or fails before any character gives none. An empty line closed by Enter
    // gives an empty string, which SetPassword refuses.
    if (!ended && line.empty())
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

bool ValidName(const std::string& name)
{
    return !name.empty() && name.find(':') == std::string::npos && name.find('\n') == std::string::npos;
}

int SetPassword(const std::string& path, const std::string& name)
{
    FileDescriptor tty(::open("/dev/tty", O_RDWR | O_CLOEXEC));
    if (!tty.IsOpen()) {
        std::fprintf(stderr, "brightowl: --set-password needs a terminal to ask for the password\n");
        return 1;
    }
    const std::optional<std::string> first = AskWithoutEcho(tty.Get(), "New password: ");
    const std::optional<std::string> second = AskWithoutEcho(tty.Get(), "Again: ");
    // Only the first answer is tested for emptiness: an empty second one cannot equal a non-empty
    // first, so it fails below.
    if (!first || !second || first->empty()) {
        std::fprintf(stderr, "brightowl: no password given; nothing changed\n");
        return 1;
    }
    if (*first != *second) {
        std::fprintf(stderr, "brightowl: the two passwords differ; nothing changed\n");
        return 1;
    }
    const std::optional<std::string> hash = HashPassword(*first);
    std::string error;
    if (!hash) {
        std::fprintf(stderr, "brightowl: the password could not be hashed; nothing changed\n");
        return 1;
    }
    if (!SetUserHash(path, name, *hash, error)) {
        std::fprintf(stderr, "brightowl: %s\n", error.c_str());
        return 1;
    }
    std::printf("Password of %s set in %s\n", name.c_str(), path.c_str());
    return 0;
}

} // namespace

int RunUserCommand(const LaunchOptions& options)
{
    // When both options are set, --set-password wins and --remove-user is ignored.
    const std::string& name = !options.setPassword.empty() ? options.setPassword : options.removeUser;
    if (!ValidName(name)) {
        std::fprintf(stderr, "brightowl: a user name cannot be empty or hold ':'\n");
        return 1;
    }
    if (!options.setPassword.empty())
        return SetPassword(options.usersFile, name);
    std::string error;
    if (!RemoveUser(options.usersFile, name, error)) {
        std::fprintf(stderr, "brightowl: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s removed from %s\n", name.c_str(), options.usersFile.c_str());
    return 0;
}

} // namespace brightowl
