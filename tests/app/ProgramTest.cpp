// The real program as a user starts it: its command line and its end on SIGTERM, SIGINT and SIGHUP.
// Each run gets a temporary HOME, settings folder and working folder, and the offscreen platform.
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace brightowl::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads the whole file as bytes; a file that cannot be opened reads as an empty string.
std::string ReadText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// How the program ended: its exit code, or the signal that ended it.
struct Ending
{
    // Set only when the child exited normally. Both fields stay empty when Wait gives up first, so
    // comparing exitCode to a number then fails.
    std::optional<int> exitCode;
    // Set only when a signal ended the child; at most one of the two fields is set.
    std::optional<int> signal;
};

// Holds one temporary root and at most one child at a time: Start puts the child's pid into pid_,
// and Wait or TearDown reaps it. Wait must reap a child before Start is called again, because
// TearDown kills only the pid held last.
class ProgramTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, so pattern names the created folder afterwards; a
        // null return means no folder was made.
        char pattern[] = "/tmp/brightowl-program-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        // home becomes the child's HOME; work, with www inside it, is the folder the child starts
        // in.
        fs::create_directories(root_ / "home");
        fs::create_directories(root_ / "work" / "www");
    }

    void TearDown() override
    {
        // Kills a child that is still running, for example when an assertion stopped the test
        // before Wait, and reaps it so it does not outlive the test.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        // Removal errors are dropped, so cleanup never fails a test.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Lies under XDG_CONFIG_HOME, which Start sets to root_/config; tests look at the value files
    // in it to see what the program saved.
    fs::path KeyFolder() const { return root_ / "config" / "Quillmoor" / "Brightowl" / "Version 1.2"; }

    // Settings that are there already, with the first-run mark cleared: no wizard.
    void StoreNotFirstRun() const
    {
        fs::create_directories(KeyFolder());
        // Stores the first-run value as zero, the value SettingsStoreTest's FrunZero case loads as
        // no first run, so no wizard comes up.
        std::ofstream(KeyFolder() / "frun", std::ios::binary).write("\0\0\0\0", 4);
    }

    // Starts the program in the working folder. Qt's painting log names each window whose
    // contents are drawn, so stderr tells which windows came up.
    void Start(const std::vector<std::string>& arguments, bool withPlatform = true)
    {
        // Only these variables reach the child. The logging rule turns on Qt's widget painting
        // category, and Shown searches stderr for its lines.
        std::vector<std::string> environment{
            "PATH=/usr/bin:/bin", "HOME=" + (root_ / "home").string(), "XDG_CONFIG_HOME=" + (root_ / "config").string(),
            "XDG_RUNTIME_DIR=" + root_.string(), "QT_LOGGING_RULES=qt.widgets.painting=true"};
        // With no platform and no DISPLAY in the list, the child cannot reach any window system.
        if (withPlatform)
            environment.emplace_back("QT_QPA_PLATFORM=offscreen");
        // A sanitizer build's program runs with the test's sanitizer options.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
            if (const char* value = std::getenv(name))
                environment.push_back(std::string(name) + "=" + value);
        // The program's path comes first in argv, followed by the test's arguments.
        std::vector<std::string> words{BRIGHTOWL_PROGRAM};
        words.insert(words.end(), arguments.begin(), arguments.end());
        // Also passes the working folder and the two files that Stdout and Stderr read back.
        const std::optional<pid_t> pid = StartChild(words, environment, (root_ / "work").string(),
                                                    (root_ / "stdout").string(), (root_ / "stderr").string());
        // A failed ASSERT returns only from Start; the test goes on with pid_ unchanged.
        ASSERT_TRUE(pid) << "cannot start " << BRIGHTOWL_PROGRAM;
        pid_ = *pid;
    }

    // Waits up to the limit for the program to end.
    Ending Wait(std::chrono::milliseconds limit)
    {
        // Polls with WNOHANG every 20 ms instead of blocking, so the limit holds; a program that
        // ends after 300 ms is seen within about 15 polls.
        const auto until = std::chrono::steady_clock::now() + limit;
        while (pid_ > 0) {
            int status = 0;
            const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
            if (ended == pid_) {
                // Cleared so that TearDown does not signal a pid that has already been reaped.
                pid_ = -1;
                if (WIFEXITED(status))
                    return {WEXITSTATUS(status), std::nullopt};
                return {std::nullopt, WIFSIGNALED(status) ? std::optional<int>(WTERMSIG(status)) : std::nullopt};
            }
            if (std::chrono::steady_clock::now() > until)
                break;
            std::this_thread::sleep_for(20ms);
        }
        // Timed out, or there was no child: both fields are empty, and a running child is left for
        // TearDown to kill.
        return {};
    }

    bool Shown(const char* windowClass) const
    {
        // The "(" after the class name makes the match end at the exact name, so a longer class
        // name with the same beginning does not match.
        return Stderr().find(std::string(" of ") + windowClass + "(") != std::string::npos;
    }

    // Waits until the main window has been drawn.
    bool WaitForMainWindow()
    {
        // Stops early as soon as waitpid reports anything other than a running child, so a program
        // that dies at start fails at once instead of after 20 s.
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < until) {
            if (Shown("brightowl::MainWindow"))
                return true;
            if (::waitpid(pid_, nullptr, WNOHANG) != 0)
                return false;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    std::string Stdout() const { return ReadText(root_ / "stdout"); }
    std::string Stderr() const { return ReadText(root_ / "stderr"); }
    // Stderr without Qt's painting log.
    std::string Messages() const
    {
        // Keeps each line with its newline and drops lines that start with "qt." or mention
        // QStandardPaths or propagateSizeHints. For example, "qt.widgets.painting: x\nerror\n"
        // becomes "error\n".
        std::string kept;
        std::string all = Stderr();
        std::size_t at = 0;
        while (at < all.size()) {
            std::size_t end = all.find('\n', at);
            // end points past the newline so the line keeps it; without a newline, the rest of the
            // text is the last line.
            end = end == std::string::npos ? all.size() : end + 1;
            const std::string line = all.substr(at, end - at);
            // rfind(x, 0) == 0 tests whether the line starts with x.
            if (line.rfind("qt.", 0) != 0 && line.find("QStandardPaths") == std::string::npos &&
                line.find("propagateSizeHints") == std::string::npos)
                kept += line;
            at = end;
        }
        return kept;
    }

    fs::path root_;
    // -1 means there is no child to wait for or to kill.
    pid_t pid_ = -1;
};

TEST_F(ProgramTest, HelpAndVersionAnswerWithoutADisplayAndWithoutAWindow)
{
    // Without QT_QPA_PLATFORM and DISPLAY a window system could not even be reached.
    Start({"--help"}, false);
    // Wait has reaped the first child, so Start can be called again for --version.
    Ending ending = Wait(10s);
    EXPECT_EQ(ending.exitCode, 0) << Stderr();
    EXPECT_EQ(Stdout().rfind("Usage: brightowl [options]\n", 0), 0u) << Stdout();
    EXPECT_NE(Stdout().find("--live"), std::string::npos);
    EXPECT_NE(Stdout().find("--passthrough"), std::string::npos);
    EXPECT_NE(Stdout().find("does not apply"), std::string::npos) << "--passthrough says the quality does not apply";
    EXPECT_NE(Stdout().find("--version"), std::string::npos);
    // Empty means that anything on stderr was only Qt's filtered log.
    EXPECT_EQ(Messages(), "");

    Start({"--version"}, false);
    ending = Wait(10s);
    EXPECT_EQ(ending.exitCode, 0) << Stderr();
    EXPECT_EQ(Stdout(), "brightowl " BRIGHTOWL_VERSION "\n");
    EXPECT_EQ(Messages(), "");
}

TEST_F(ProgramTest, QtsOwnOptionsAreStillTaken)
{
    // "-style Fusion" is Qt's own option; it must not be reported as unknown next to the program's
    // --version.
    Start({"-style", "Fusion", "--version"});
    const Ending ending = Wait(10s);
    EXPECT_EQ(ending.exitCode, 0) << Stderr();
    EXPECT_EQ(Stdout(), "brightowl " BRIGHTOWL_VERSION "\n");
}

// What a program started on a pseudo-terminal printed, and how it ended; answers are typed when
// the program's output ends with their prompt.
struct TerminalRun
{
    // Everything read from the terminal, including the prompts and anything the terminal echoed
    // back.
    std::string output;
    // Stays -1 when no pseudo-terminal could be made or when a signal ended the program.
    int exitCode = -1;
};

// Runs the program on a new pseudo-terminal so it can read a password from a real terminal,
// collects its output for up to 20 s, and answers the prompts in order. Each prompt is answered
// once, and only when the output so far ends with that prompt.
TerminalRun RunOnTerminal(const std::vector<std::string>& words, const std::vector<std::string>& environment,
                          const std::vector<std::pair<std::string, std::string>>& answers)
{
    TerminalRun run;
    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0)
        return run;
    if (pid == 0) {
        // The c_str pointers stay valid, because the forked copy keeps words and environment alive
        // until execve. execve does not search PATH, so words[0] must be a path; exit code 127
        // means the exec failed.
        std::vector<char*> argv;
        for (const std::string& word : words)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& entry : environment)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    size_t answered = 0;
    const auto until = std::chrono::steady_clock::now() + 20s;
    char buffer[256];
    while (std::chrono::steady_clock::now() < until) {
        pollfd entry{terminal, POLLIN, 0};
        // The 100 ms poll timeout lets the loop check the deadline and the prompt even when no
        // output arrives.
        if (::poll(&entry, 1, 100) > 0) {
            const ssize_t n = ::read(terminal, buffer, sizeof buffer);
            if (n <= 0)
                break; // the program has ended
            run.output.append(buffer, static_cast<size_t>(n));
        }
        // After "New password: " the reply "tea party\n" is typed; the next reply waits for the
        // output to end with "Again: ". A prompt that arrives in one read together with further
        // text does not match.
        if (answered < answers.size() && run.output.size() >= answers[answered].first.size() &&
            run.output.compare(run.output.size() - answers[answered].first.size(), std::string::npos,
                               answers[answered].first) == 0) {
            const std::string line = answers[answered].second + "\n";
            (void)!::write(terminal, line.data(), line.size());
            ++answered;
        }
    }
    ::close(terminal);
    int status = 0;
    // Closing the master side first hangs up the child's terminal, so a child still waiting for
    // input does not stall this blocking wait.
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    return run;
}

// Setting a password is done on the terminal, without a display and without echo; the users file
// gets a yescrypt hash and mode 0600, and another user can be taken out again.
TEST_F(ProgramTest, SetPasswordAsksTwiceWithoutEchoAndWritesAPrivateUsersFile)
{
    // No display and no platform variable are set: setting a password must work without any window
    // system.
    const std::vector<std::string> environment{"PATH=/usr/bin:/bin", "HOME=" + (root_ / "home").string(),
                                               "XDG_CONFIG_HOME=" + (root_ / "config").string()};
    const fs::path users = root_ / "config" / "brightowl" / "users";
    const TerminalRun set = RunOnTerminal({BRIGHTOWL_PROGRAM, "--set-password", "alice"}, environment,
                                          {{"New password: ", "tea party"}, {"Again: ", "tea party"}});
    EXPECT_EQ(set.exitCode, 0) << set.output;
    // The terminal echoes input by default, so a password missing from the output shows that the
    // program turned echo off.
    EXPECT_EQ(set.output.find("tea party"), std::string::npos) << "echoed: " << set.output;
    std::ifstream file(users);
    std::string line;
    std::getline(file, line);
    // "$y$" is the crypt prefix of a yescrypt hash.
    EXPECT_EQ(line.rfind("alice:$y$", 0), 0u) << line;
    // Masks the status down to the permission bits, so only owner read and write may be set.
    EXPECT_EQ(fs::status(users).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    const TerminalRun differ = RunOnTerminal({BRIGHTOWL_PROGRAM, "--set-password", "bob"}, environment,
                                             {{"New password: ", "one"}, {"Again: ", "two"}});
    EXPECT_EQ(differ.exitCode, 1) << differ.output;
    EXPECT_NE(differ.output.find("the two passwords differ"), std::string::npos) << differ.output;

    const TerminalRun removed = RunOnTerminal({BRIGHTOWL_PROGRAM, "--remove-user", "alice"}, environment, {});
    EXPECT_EQ(removed.exitCode, 0) << removed.output;
    std::ifstream after(users);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}), "");
    // Removing the same user a second time fails with 1, since the first user is already gone.
    const TerminalRun unknown = RunOnTerminal({BRIGHTOWL_PROGRAM, "--remove-user", "alice"}, environment, {});
    EXPECT_EQ(unknown.exitCode, 1) << unknown.output;
}

// A users file with a line the live server cannot take ends the program at start, naming it.
TEST_F(ProgramTest, AWrongUsersFileIsToldAtStartWithoutAWindow)
{
    StoreNotFirstRun();
    // "$apr1$" is an MD5-based hash scheme, which the message must name as MD5 together with the
    // file and line number "1".
    std::ofstream(root_ / "users") << "alice:$apr1$abc$def\n";
    Start({"--live", "--users", (root_ / "users").string()}, false);
    // Exit code 2 with no platform means the users file is checked before any window is needed.
    EXPECT_EQ(Wait(10s).exitCode, 2) << Stderr();
    EXPECT_NE(Stderr().find((root_ / "users").string() + ":1: MD5"), std::string::npos) << Stderr();
}

TEST_F(ProgramTest, LiveStartsTheProgramWithItsWindow)
{
    StoreNotFirstRun();
    Start({"--live"});
    ASSERT_TRUE(WaitForMainWindow()) << Stderr();
    ASSERT_EQ(::kill(pid_, SIGTERM), 0);
    // SIGTERM gives the same exit code 1 that EndSignalTest expects for a normal close.
    EXPECT_EQ(Wait(15s).exitCode, 1);
    EXPECT_EQ(Stdout(), "");
}

struct WrongOptionCase
{
    const char* name;
    // Everything after the program's path.
    std::vector<std::string> arguments;
    // The expected first line of the filtered stderr, without its newline.
    std::string firstLine;
};

// Lets gtest print the case by its name in failure messages.
void PrintTo(const WrongOptionCase& c, std::ostream* out)
{
    *out << c.name;
}

class WrongOptionTest : public ProgramTest, public testing::WithParamInterface<WrongOptionCase>
{
};

TEST_P(WrongOptionTest, NamesItShowsTheUsageOnStderrAndEndsWithTwoWithoutAWindow)
{
    StoreNotFirstRun();
    // Also where no window system can be reached: the mistake is told before one is needed.
    for (const bool withPlatform : {true, false}) {
        SCOPED_TRACE(withPlatform ? "offscreen" : "no display");
        // Wait reaps each run, so starting a second run is allowed.
        Start(GetParam().arguments, withPlatform);
        const Ending ending = Wait(10s);
        EXPECT_EQ(ending.exitCode, 2) << Stderr();
        EXPECT_EQ(Stdout(), "");
        const std::string messages = Messages();
        // If there is no newline, find gives npos and npos + 1 wraps to 0, so the empty prefix
        // fails the comparison.
        EXPECT_EQ(messages.substr(0, messages.find('\n') + 1), GetParam().firstLine + "\n") << messages;
        EXPECT_NE(messages.find("\nUsage: brightowl [options]\n"), std::string::npos) << messages;
        // "Flushing" appears in the painting log only once a window has been drawn.
        EXPECT_EQ(Stderr().find("Flushing"), std::string::npos) << "a window was drawn";
    }
}

// Each name becomes the test's suffix, for example MaxClientsZero. The range from 1 to 10000 is
// tested only at 0 and with a non-number.
INSTANTIATE_TEST_SUITE_P(
    Options, WrongOptionTest,
    testing::Values(WrongOptionCase{"Long", {"--bogus"}, "brightowl: Unknown option 'bogus'."},
                    WrongOptionCase{"Short", {"-x"}, "brightowl: Unknown option 'x'."},
                    WrongOptionCase{"BesideLive", {"--live", "--fast"}, "brightowl: Unknown option 'fast'."},
                    WrongOptionCase{"MaxClientsWithoutLive",
                                    {"--max-clients", "5"},
                                    "brightowl: --max-clients applies to live mode only; add --live."},
                    WrongOptionCase{"MaxClientsZero",
                                    {"--live", "--max-clients", "0"},
                                    "brightowl: --max-clients takes a number from 1 to 10000."},
                    WrongOptionCase{"MaxClientsNotANumber",
                                    {"--live", "--max-clients", "many"},
                                    "brightowl: --max-clients takes a number from 1 to 10000."},
                    WrongOptionCase{"MaxClientsMissing",
                                    {"--live", "--max-clients"},
                                    "brightowl: Missing value after '--max-clients'."}),
    [](const testing::TestParamInfo<WrongOptionCase>& param) { return std::string(param.param.name); });

class EndSignalTest : public ProgramTest, public testing::WithParamInterface<int>
{
};

// The signal ends the program as the close box does: the settings are saved (the store then holds
// every value, not only the first-run mark), the same exit code, no closing dialog.
TEST_P(EndSignalTest, SavesTheSettingsAndEndsAsTheCloseBoxDoesWithoutTheClosingDialog)
{
    StoreNotFirstRun();
    Start({});
    ASSERT_TRUE(WaitForMainWindow()) << Stderr();
    // Only frun exists before the signal, so portnum appearing afterwards shows that the settings
    // were saved on the way out.
    ASSERT_FALSE(fs::exists(KeyFolder() / "portnum"));
    ASSERT_EQ(::kill(pid_, GetParam()), 0);
    const Ending ending = Wait(15s);
    EXPECT_EQ(ending.exitCode, 1);
    // Exit code 1 with no signal status means the program caught the signal and exited on its own.
    EXPECT_FALSE(ending.signal) << "ended by the signal itself";
    for (const char* value : {"portnum", "maxclients", "camurl"})
        EXPECT_TRUE(fs::exists(KeyFolder() / value)) << value << " was not saved";
    EXPECT_FALSE(Shown("brightowl::ThankYouDialog"));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndSignalTest, testing::Values(SIGTERM, SIGINT, SIGHUP), [](const testing::TestParamInfo<int>& param) {
        // Only these three signals are used; any other signal would also be named "Hup".
        return std::string(param.param == SIGTERM ? "Term" : param.param == SIGINT ? "Int" : "Hup");
    });

} // namespace
} // namespace brightowl::test
