/*
 * Runs headless Chromium on one page in a child process and talks to it over two socket pairs that
 * the child sees as fds 3 and 4. Evaluate attaches once to the first page target, sends
 * Runtime.evaluate with the expression put into a JSON string, and takes the string value from the
 * answer by pattern. Call numbers each command, gathers incoming zero-ended messages in pending_
 * and returns the first whose id matches, throwing the others away. The destructor asks the
 * browser to close, waits about five seconds, then kills it.
 */
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace brightowl::test {

// Headless Chromium showing one page, driven over its DevTools pipe (fds 3 and 4, messages ended by
// a zero byte), so that a test can read the page's state while it runs in real time.
class ChromiumPage
{
public:
    // extraFlags go on Chromium's command line before the address.
    ChromiumPage(const std::string& chromium, const std::string& profile, const std::string& address,
                 const std::vector<std::string>& extraFlags = {})
    {
        // SOCK_CLOEXEC keeps these ends out of any other program the process starts; the copies
        // dup2 makes in the child lack the flag, so fds 3 and 4 survive execv.
        int toChrome[2], fromChrome[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, toChrome) != 0)
            return;
        // On a failed pair the object keeps pid_, out_ and in_ at -1: Send then fails, Attach
        // gives up after its 50 tries of 100 ms, and Evaluate returns none.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fromChrome) != 0) {
            ::close(toChrome[0]);
            ::close(toChrome[1]);
            return;
        }
        std::vector<std::string> args = {chromium,
                                         "--headless",
                                         "--no-sandbox",
                                         "--disable-gpu",
                                         "--no-first-run",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-sync",
                                         "--user-data-dir=" + profile,
                                         "--remote-debugging-pipe"};
        args.insert(args.end(), extraFlags.begin(), extraFlags.end());
        args.push_back(address);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(toChrome[1], 3);
            ::dup2(fromChrome[1], 4);
            // Chromium's output and errors go to /dev/null; its input is left as inherited.
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            std::vector<char*> argv;
            for (const std::string& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(toChrome[1]);
        ::close(fromChrome[1]);
        // The parent closes the child's ends, so recv on in_ returns 0 once the browser exits.
        out_ = toChrome[0];
        in_ = fromChrome[0];
    }

    ~ChromiumPage()
    {
        if (pid_ > 0) {
            // An id far above lastId_, which counts from 1; its answer is not awaited.
            Send(R"({"id":999999,"method":"Browser.close"})");
            // At most 100 checks 50 ms apart, about five seconds, before SIGKILL.
            for (int i = 0; i < 100 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (::waitpid(pid_, nullptr, WNOHANG) == 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
            }
        }
        if (out_ >= 0)
            ::close(out_);
        if (in_ >= 0)
            ::close(in_);
    }

    ChromiumPage(const ChromiumPage&) = delete;
    ChromiumPage& operator=(const ChromiumPage&) = delete;

    // The value of a JavaScript expression in the page, as text; none when there is no answer.
    std::optional<std::string> Evaluate(const std::string& expression)
    {
        // Attach runs only until a session is found; later calls reuse session_.
        if (session_.empty() && !Attach())
            return std::nullopt;
        std::string escaped;
        for (char c : expression)
            escaped += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
        std::optional<std::string> answer =
            Call(R"("sessionId":")" + session_ + R"(","method":"Runtime.evaluate","params":{"expression":")" + escaped +
                 R"(","returnByValue":true})");
        if (!answer)
            return std::nullopt;
        std::smatch match;
        // Only a string result matches, so an expression whose value is a number or a boolean
        // gives none.
        if (!std::regex_search(*answer, match, std::regex(R"re("value":"([^"]*)")re")))
            return std::nullopt;
        return match[1].str();
    }

private:
    bool Attach()
    {
        // The page target may not be listed yet just after start, so this retries for about five
        // seconds plus the time of each Call.
        for (int attempt = 0; attempt < 50; ++attempt) {
            std::optional<std::string> targets = Call(R"("method":"Target.getTargets")");
            std::smatch match;
            if (targets &&
                std::regex_search(*targets, match, std::regex(R"re("targetId":"([0-9A-F]+)","type":"page")re"))) {
                std::optional<std::string> attached =
                    Call(R"("method":"Target.attachToTarget","params":{"targetId":")" + match[1].str() +
                         R"(","flatten":true})");
                std::smatch session;
                if (attached && std::regex_search(*attached, session, std::regex(R"re("sessionId":"([^"]+)")re"))) {
                    session_ = session[1].str();
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // Sends one command and waits (at most 10 s) for its answer.
    std::optional<std::string> Call(const std::string& body)
    {
        const int id = ++lastId_;
        if (!Send("{\"id\":" + std::to_string(id) + "," + body + "}"))
            return std::nullopt;
        // The comma after the id keeps the answer to id 12 from matching a wait for id 1.
        const std::string mark = "{\"id\":" + std::to_string(id) + ",";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            // Answers to other ids and events without an id are erased here and lost.
            for (size_t end; (end = pending_.find('\0')) != std::string::npos;) {
                std::string message = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                if (message.compare(0, mark.size(), mark) == 0)
                    return message;
            }
            pollfd ready{in_, POLLIN, 0};
            // The 200 ms wait keeps the loop checking the ten-second deadline.
            if (::poll(&ready, 1, 200) <= 0)
                continue;
            char buffer[65536];
            ssize_t n = ::recv(in_, buffer, sizeof buffer, 0);
            if (n <= 0)
                return std::nullopt;
            pending_.append(buffer, static_cast<size_t>(n));
        }
        return std::nullopt;
    }

    bool Send(const std::string& message)
    {
        // The zero byte ends each message on the pipe; MSG_NOSIGNAL turns a closed browser into a
        // failed send instead of SIGPIPE.
        const std::string framed = message + '\0';
        return out_ >= 0 &&
               ::send(out_, framed.data(), framed.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(framed.size());
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int in_ = -1;
    int lastId_ = 0;
    std::string session_;
    std::string pending_;
};

} // namespace brightowl::test
