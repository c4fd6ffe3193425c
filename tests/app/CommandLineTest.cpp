// The command line with the live options file beside it: what the file sets, the command line
// winning over it, wrong lines, options that need live mode, and the users file taken by default.
#include "app/CommandLine.h"
#include "live/UsersFile.h"
#include "tests/server/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace brightowl {
namespace {

class CommandLineTest : public ::testing::Test
{
protected:
    // The program name goes first, as in argv. The options and users files both live in the test's
    // own temporary folder, so each test sees only the files it wrote.
    CommandLine Read(const std::vector<const char*>& words)
    {
        QStringList arguments{QStringLiteral("brightowl")};
        for (const char* word : words)
            arguments << QString::fromUtf8(word);
        return CommandLine::Read(arguments, (folder_.Path() / "brightowl.conf").string(),
                                 (folder_.Path() / "users").string());
    }
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before the next Read.
    void WriteOptions(const std::string& text) { std::ofstream(folder_.Path() / "brightowl.conf") << text; }
    void WriteUsers(const std::string& text) { std::ofstream(folder_.Path() / "users") << text; }

    test::TempFolder folder_;
};

TEST_F(CommandLineTest, TheFileSetsTheLiveOptions)
{
    // The comment and blank lines are skipped, spaces around '=' are allowed, and the two bind
    // lines are kept in order.
    WriteOptions("# my camera\n\nlive = yes\nmax-clients=200\ntls-cert=/etc/c.pem\ntls-key=/etc/k.pem\n"
                 "bind=127.0.0.1\nbind=::1\nallow-origin=https://home.example\n");
    const CommandLine line = Read({});
    ASSERT_FALSE(line.exitCode) << line.errors.toStdString();
    EXPECT_TRUE(line.options.live);
    EXPECT_EQ(line.options.maxClients, 200u);
    EXPECT_EQ(line.options.tlsCert, "/etc/c.pem");
    EXPECT_EQ(line.options.tlsKey, "/etc/k.pem");
    EXPECT_EQ(line.options.bind, (std::vector<std::string>{"127.0.0.1", "::1"}));
    EXPECT_EQ(line.options.allowOrigin, "https://home.example");
}

TEST_F(CommandLineTest, TheCommandLineWinsOverTheFile)
{
    WriteOptions("live=yes\nmax-clients=200\nbind=127.0.0.1\nbind=::1\n");
    // The command line's single --bind replaces both binds from the file instead of adding to
    // them.
    const CommandLine line = Read({"--max-clients", "7", "--bind", "192.168.1.5"});
    ASSERT_FALSE(line.exitCode) << line.errors.toStdString();
    EXPECT_EQ(line.options.maxClients, 7u);
    EXPECT_EQ(line.options.bind, (std::vector<std::string>{"192.168.1.5"}));
    // live=no in the file and --live on the command line: live.
    WriteOptions("live=no\n");
    EXPECT_TRUE(Read({"--live"}).options.live);
    EXPECT_FALSE(Read({}).options.live);
}

TEST_F(CommandLineTest, AWrongLineIsOneErrorNamingTheFileAndLineAndExitCodeTwo)
{
    struct Case
    {
        const char* text;
        const char* error;
    };
    for (const Case& c :
         {Case{"live=yes\n\ncolour=blue\n", ":3: unknown option \"colour\""},
          Case{"live=maybe\n", ":1: \"live\" is yes or no"}, Case{"live=yes\nbind\n", ":2: not a \"name=value\" line"},
          Case{"users=\n", ":1: \"users\" needs a value"}}) {
        WriteOptions(c.text);
        // --live is given so that the file's live options are checked at all.
        const CommandLine line = Read({"--live"});
        EXPECT_EQ(line.exitCode, 2) << c.text;
        // The whole message is the program name, the file's path, then ":line: text" and a
        // newline.
        const std::string expected = "brightowl: " + (folder_.Path() / "brightowl.conf").string() + c.error + "\n";
        EXPECT_EQ(line.errors.toStdString(), expected);
    }
}

TEST_F(CommandLineTest, LiveOptionsOnTheCommandLineNeedLiveMode)
{
    // Each option is given without --live and must end with exit code 2 and the live-mode message.
    for (const std::vector<const char*>& words : {std::vector<const char*>{"--users", "u"},
                                                  {"--bind", "127.0.0.1"},
                                                  {"--allow-origin", "x"},
                                                  {"--tls-cert", "c", "--tls-key", "k"}}) {
        const CommandLine line = Read(words);
        EXPECT_EQ(line.exitCode, 2) << words[0];
        EXPECT_NE(line.errors.indexOf(QStringLiteral("applies to live mode only")), -1) << words[0];
    }
    // From the file without live mode they wait for it, unread.
    WriteOptions("users=/nowhere\n");
    // With no live mode, the file's users entry is not read, so the missing /nowhere is no error.
    EXPECT_FALSE(Read({}).exitCode);
}

TEST_F(CommandLineTest, MistakesInTheLiveOptionsEndWithTwo)
{
    // A certificate without a key, a key without a certificate, a host name instead of an address,
    // and an octet over 255.
    for (const std::vector<const char*>& words : {std::vector<const char*>{"--live", "--tls-cert", "c"},
                                                  {"--live", "--tls-key", "k"},
                                                  {"--live", "--bind", "localhost"},
                                                  {"--live", "--bind", "300.1.1.1"}}) {
        EXPECT_EQ(Read(words).exitCode, 2) << words[1] << " " << words[2];
    }
}

TEST_F(CommandLineTest, TheDefaultUsersFileIsTakenWhenItExistsAndChecked)
{
    // No users file exists yet, so none is taken.
    EXPECT_EQ(Read({"--live"}).options.usersFile, "");
    WriteUsers("alice:$y$j9T$salt$hash\n");
    EXPECT_EQ(Read({"--live"}).options.usersFile, (folder_.Path() / "users").string());
    // Without --live, the default users file is left alone even though it exists.
    EXPECT_EQ(Read({}).options.usersFile, "") << "the classic server never reads it";
    WriteUsers("alice:$y$j9T$salt$hash\nbob:plain\n");
    const CommandLine wrong = Read({"--live"});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_NE(wrong.errors.indexOf(QString::fromStdString((folder_.Path() / "users").string() + ":2: ")), -1)
        << wrong.errors.toStdString();
    // Setting a password needs no live mode, and takes the default file even before it exists.
    std::filesystem::remove(folder_.Path() / "users");
    // --set-password takes the default path even though the file has just been removed.
    EXPECT_EQ(Read({"--set-password", "alice"}).options.usersFile, (folder_.Path() / "users").string());
}

TEST_F(CommandLineTest, HelpNamesTheOptionsFile)
{
    const CommandLine line = Read({"--help"});
    EXPECT_EQ(line.exitCode, 0);
    EXPECT_NE(line.output.indexOf(QStringLiteral("brightowl.conf")), -1);
    // Every option must appear somewhere in the help text.
    for (const char* option : {"--users", "--tls-cert", "--tls-key", "--bind", "--allow-origin", "--set-password",
                               "--remove-user", "--max-clients"})
        EXPECT_NE(line.output.indexOf(QString::fromUtf8(option)), -1) << option;
}

} // namespace
} // namespace brightowl
