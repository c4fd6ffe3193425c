// Passwords in the live server: every path refused without good credentials and not one byte of
// content leaked, a htpasswd file as it is, a changed file taking effect while the server runs,
// the guessing limit with another address served meanwhile, and refusals in the log without names.
#include "live/UsersFile.h"
#include "server/ConnectionLog.h"
#include "tests/live/LiveFixture.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace brightowl {
namespace {

using test::Answer;
using test::ParseAnswer;

// Written into www/index.html and www/404.html, so finding these bytes in a refused answer means
// page content leaked.
constexpr char kPageBytes[] = "PAGE-CONTENT";
// Written to secret.txt one level above www/, so these bytes in any answer mean a path escaped the
// www folder.
constexpr char kSecretBytes[] = "OUTSIDE-SECRET";
// The exact WWW-Authenticate value every 401 must carry.
constexpr char kChallenge[] = "Basic realm=\"Brightowl\", charset=\"UTF-8\"";

// Takes three bytes at a time as a 24-bit group and emits four 6-bit digits, padding with '=' for
// missing bytes; e.g. "M" (77) gives group 77<<16, digits 19 and 16, so "TQ==".
std::string Base64(const std::string& text)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < text.size(); i += 3) {
        // Going through unsigned char keeps bytes above 127, such as UTF-8, from sign-extending
        // into the group's high bits.
        uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(text[i])) << 16;
        if (i + 1 < text.size())
            group |= static_cast<uint32_t>(static_cast<unsigned char>(text[i + 1])) << 8;
        if (i + 2 < text.size())
            group |= static_cast<unsigned char>(text[i + 2]);
        out += digits[(group >> 18) & 63];
        out += digits[(group >> 12) & 63];
        // The third digit exists only when a second byte does, the fourth only with a third;
        // otherwise '=' pads to four characters.
        out += i + 1 < text.size() ? digits[(group >> 6) & 63] : '=';
        out += i + 2 < text.size() ? digits[group & 63] : '=';
    }
    return out;
}

// The line ends in CRLF so it can sit before the blank line of a request head; an empty string in
// its place sends no credentials at all.
std::string AuthorizationLine(const std::string& name, const std::string& password)
{
    return "Authorization: Basic " + Base64(name + ":" + password) + "\r\n";
}

class LiveAuthFixture : public test::LiveFixture
{
protected:
    void SetUp() override
    {
        LiveFixture::SetUp();
        // The server must know the users file before Start; a 20 ms file check lets tests see an
        // edited file quickly.
        options_.usersFile = (folder_.Path() / "users").string();
        options_.authLimits.fileCheck = std::chrono::milliseconds(20);
        WriteUsers({{"alice", "wonderland"}});
        WriteWwwFile("index.html", kPageBytes);
        WriteWwwFile("404.html", kPageBytes);
        std::ofstream("secret.txt") << kSecretBytes;
    }

    // Writes the whole users file anew and puts it in place in one step, as an editor does.
    void WriteUsers(const std::vector<std::pair<std::string, std::string>>& users)
    {
        std::string error;
        // Hashes go into a side file that is renamed over the real one, so the server never reads
        // a half-written file; removing it first keeps leftovers of an earlier call out.
        const std::string next = options_.usersFile + ".next";
        std::filesystem::remove(next);
        for (const auto& [name, password] : users) {
            const std::optional<std::string> hash = HashPassword(password);
            ASSERT_TRUE(hash);
            ASSERT_TRUE(SetUserHash(next, name, *hash, error)) << error;
        }
        std::filesystem::rename(next, options_.usersFile);
    }

    std::string Get(const std::string& target, const std::string& credentials = {})
    {
        // One HTTP/1.0 request on a fresh connection, read until the server closes it; the final
        // CRLF ends the head after the optional credentials line.
        return Exchange("GET " + target + " HTTP/1.0\r\n" + credentials + "\r\n");
    }
};

// header is a whole header line or empty; allowed says whether the request should get past the
// password check.
struct CredentialCase
{
    const char* name;
    std::string header;
    bool allowed;
};

// Lets gtest print only the case's name in messages instead of the struct's bytes.
void PrintTo(const CredentialCase& c, std::ostream* os)
{
    *os << c.name;
}

class LiveCredentialsTest : public LiveAuthFixture, public ::testing::WithParamInterface<CredentialCase>
{
};

// Each path against the credentials: the right ones get the content; anything else gets 401 with
// the challenge and nothing of the content, whatever the path's case, escapes or query.
TEST_P(LiveCredentialsTest, EveryPathNeedsGoodCredentials)
{
    options_.authLimits.attempts = 1000; // the guessing limit has a test of its own
    Start();
    // A published picture gives /snapshot and /video JPEG bytes that a refused answer could leak.
    Publish(test::MakeJpeg(77));
    // Paths vary case, percent-escapes, queries, a fragment, traversal and absolute form, so the
    // check cannot depend on how the path is spelled.
    const std::vector<std::string> targets = {
        "/snapshot", "/state",   "/",          "/index.html",       "/missing",  "/../secret.txt", "/%2e%2e/secret.txt",
        "/VIDEO",    "/vid%65o", "/video?x=1", "/?action=snapshot", "/SnapShot", "/state?x#y",     "http://h/snapshot"};
    for (const std::string& target : targets) {
        const std::string bytes = Get(target, GetParam().header);
        const Answer answer = ParseAnswer(bytes);
        // The secret must never appear, whether the credentials are right or not.
        EXPECT_EQ(bytes.find(kSecretBytes), std::string::npos) << target;
        if (GetParam().allowed) {
            // With good credentials any status but 401 passes, since some paths here answer 404 or
            // otherwise.
            EXPECT_NE(answer.statusLine, "HTTP/1.0 401 Unauthorized") << target;
            continue;
        }
        EXPECT_EQ(answer.statusLine, "HTTP/1.0 401 Unauthorized") << target;
        EXPECT_EQ(answer.Header("www-authenticate"), kChallenge) << target;
        EXPECT_EQ(answer.body, "401 Unauthorized\n") << target;
        EXPECT_EQ(bytes.find(kPageBytes), std::string::npos) << target;
        // FF D8 begins every JPEG, so its absence shows no picture was sent.
        EXPECT_EQ(bytes.find("\xFF\xD8"), std::string::npos) << target;
    }
    // The stream too.
    Socket viewer = test::ConnectLoopback(port_);
    test::WriteAll(viewer, "GET /video HTTP/1.1\r\n" + GetParam().header + "\r\n");
    const Answer stream = ReadAnswer(viewer, true);
    EXPECT_EQ(stream.statusLine, GetParam().allowed ? "HTTP/1.1 200 OK" : "HTTP/1.1 401 Unauthorized");
}

INSTANTIATE_TEST_SUITE_P(
    Credentials, LiveCredentialsTest,
    ::testing::Values(CredentialCase{"None", "", false},
                      CredentialCase{"UnknownUser", AuthorizationLine("bob", "wonderland"), false},
                      CredentialCase{"WrongPassword", AuthorizationLine("alice", "wonderlanD"), false},
                      CredentialCase{"NameInOtherCase", AuthorizationLine("Alice", "wonderland"), false},
                      CredentialCase{"NotBase64", "Authorization: Basic !!!!\r\n", false},
                      CredentialCase{"OtherScheme", "Authorization: Bearer abc\r\n", false},
                      CredentialCase{"Right", AuthorizationLine("alice", "wonderland"), true},
                      CredentialCase{"RightSchemeInOtherCase",
                                     "Authorization: basic " + Base64("alice:wonderland") + "\r\n", true}),
    [](const ::testing::TestParamInfo<CredentialCase>& param) { return std::string(param.param.name); });

class LiveAuthTest : public LiveAuthFixture
{
};

TEST_F(LiveAuthTest, AFileMadeByHtpasswdWorksAsItIs)
{
    // Skipped without htpasswd; -B makes a bcrypt hash, -b takes the password from the command
    // line, -c creates the file, and quoting keeps the space in the password.
    if (!std::filesystem::exists("/usr/bin/htpasswd"))
        GTEST_SKIP() << "htpasswd is not installed (Debian package apache2-utils)";
    const std::string command =
        "/usr/bin/htpasswd -B -b -c '" + options_.usersFile + "' carol 's3cret pass' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    Start();
    EXPECT_EQ(ParseAnswer(Get("/", AuthorizationLine("carol", "s3cret pass"))).statusLine, "HTTP/1.0 200 OK");
    // A prefix of the right password must be refused.
    EXPECT_EQ(ParseAnswer(Get("/", AuthorizationLine("carol", "s3cret"))).statusLine, "HTTP/1.0 401 Unauthorized");
}

TEST_F(LiveAuthTest, AChangedFileTakesEffectWhileTheServerRuns)
{
    options_.authLimits.attempts = 1000; // waiting for the change tries a password not yet valid
    Start();
    const std::string alice = AuthorizationLine("alice", "wonderland");
    ASSERT_EQ(ParseAnswer(Get("/", alice)).statusLine, "HTTP/1.0 200 OK");
    ASSERT_EQ(ParseAnswer(Get("/", alice)).statusLine, "HTTP/1.0 200 OK"); // remembered now
    // The new file changes alice's password and adds dinah.
    WriteUsers({{"alice", "looking-glass"}, {"dinah", "cat"}});
    // Polls until the server has read the new file; each poll before that is a failed try, which
    // is why attempts is raised.
    EXPECT_TRUE(WaitUntil([&] {
        return ParseAnswer(Get("/", AuthorizationLine("alice", "looking-glass"))).statusLine == "HTTP/1.0 200 OK";
    }));
    EXPECT_EQ(ParseAnswer(Get("/", alice)).statusLine, "HTTP/1.0 401 Unauthorized")
        << "the remembered login was forgotten with the old file";
    EXPECT_EQ(ParseAnswer(Get("/", AuthorizationLine("dinah", "cat"))).statusLine, "HTTP/1.0 200 OK");
    // A file with a line it cannot take lets nobody in.
    std::ofstream(options_.usersFile, std::ios::app) << "mallory:plaintext\n";
    EXPECT_TRUE(WaitUntil([&] {
        return ParseAnswer(Get("/", AuthorizationLine("dinah", "cat"))).statusLine == "HTTP/1.0 401 Unauthorized";
    }));
}

TEST_F(LiveAuthTest, GuessingIsLimitedPerAddressAndOthersAreServedMeanwhile)
{
    // Three wrong tries are allowed before the address is blocked for two seconds, which
    // Retry-After reports.
    options_.authLimits.attempts = 3;
    options_.authLimits.firstBlock = std::chrono::seconds(2);
    // The second argument turns connection logging on so refusals reach the log.
    Start(5, 1);
    const std::string wrong = AuthorizationLine("alice", "guess");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ParseAnswer(Get("/", wrong)).statusLine, "HTTP/1.0 401 Unauthorized");
    // Once blocked, even the right password gets 429 instead of being checked.
    Answer blocked = ParseAnswer(Get("/", AuthorizationLine("alice", "wonderland")));
    EXPECT_EQ(blocked.statusLine, "HTTP/1.0 429 Too Many Requests");
    EXPECT_EQ(blocked.Header("retry-after"), "2");
    // Another machine is not slowed.
    Socket other = test::ConnectLoopbackFrom(port_, 0, "127.0.0.2");
    test::WriteAll(other, "GET / HTTP/1.0\r\n" + AuthorizationLine("alice", "wonderland") + "\r\n");
    EXPECT_EQ(ParseAnswer(test::ReadUntilClosed(other, 3000)).statusLine, "HTTP/1.0 200 OK");
    // Each refusal is one line naming the address, never the name tried.
    ASSERT_TRUE(WaitUntil([&] { return server_->GetConnectionCount() == 0; }));
    std::ifstream log(kLogFileName);
    std::stringstream text;
    text << log.rdbuf();
    size_t refusals = 0;
    // Counts each occurrence, stepping past the last find; the expected four are the three wrong
    // guesses plus the blocked try.
    for (size_t at = 0; (at = text.str().find("Authorization refused for: 127.0.0.1\n", at)) != std::string::npos; ++at)
        ++refusals;
    EXPECT_EQ(refusals, 4u) << text.str();
    // Neither the name nor the password tried may appear in the log.
    EXPECT_EQ(text.str().find("alice"), std::string::npos);
    EXPECT_EQ(text.str().find("guess"), std::string::npos);
}

TEST_F(LiveAuthTest, StateSaysAPasswordIsRequired)
{
    Start();
    const Answer state = ParseAnswer(Get("/state", AuthorizationLine("alice", "wonderland")));
    // /state answers with passwordRequired true once a users file is set.
    EXPECT_NE(state.body.find("\"passwordRequired\":true"), std::string::npos) << state.body;
}

// A browser asks without credentials first and then again on the same connection with them.
TEST_F(LiveAuthTest, TheChallengeKeepsTheConnectionForTheSecondTry)
{
    Start();
    Socket client = test::ConnectLoopback(port_);
    test::WriteAll(client, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    // The 401 comes on HTTP/1.1 and the socket is reused below, so the refusal must leave the
    // connection open.
    EXPECT_EQ(ReadAnswer(client).statusLine, "HTTP/1.1 401 Unauthorized");
    test::WriteAll(client, "GET / HTTP/1.1\r\nHost: x\r\n" + AuthorizationLine("alice", "wonderland") + "\r\n");
    // ReadAnswer reads the body by Content-Length, which works only because the first answer's
    // body was fully consumed.
    const Answer answer = ReadAnswer(client);
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(answer.body, kPageBytes);
}

TEST(UsersFileTest, RefusesWeakOrUnknownHashesNamingTheFileAndLine)
{
    test::TempFolder folder;
    struct Case
    {
        const char* line;
        const char* reason;
    };
    for (const Case& c :
         {Case{"bob:secret", "not a password hash"}, Case{"bob:$apr1$abc$def", "MD5"}, Case{"bob:$1$abc$def", "MD5"},
          Case{"bob:$5$abc$def", "unsupported hash"}, Case{"no colon here", "not a \"name:hash\" line"}}) {
        // The bad line is always the fourth, after a comment, a blank line and a valid entry, so
        // the error must start "users:4: "; one bad line leaves the list empty.
        std::ofstream("users") << "# a comment\n\nalice:$y$j9T$abc$def\n" << c.line << "\n";
        const UsersFile file = UsersFile::Load("users");
        EXPECT_EQ(file.error.rfind("users:4: ", 0), 0u) << file.error;
        EXPECT_NE(file.error.find(c.reason), std::string::npos) << file.error;
        EXPECT_TRUE(file.users.empty());
    }
    // Four hash prefixes are accepted without their bodies being checked.
    std::ofstream("users") << "a:$2y$05$x\nb:$2b$05$x\nc:$y$x\nd:$6$x\n";
    EXPECT_EQ(UsersFile::Load("users").users.size(), 4u);
    // A file that does not exist gives an error, not an empty list.
    EXPECT_NE(UsersFile::Load("absent").error, "");
}

TEST(UsersFileTest, SetAndRemoveKeepOtherLinesAndMode0600)
{
    test::TempFolder folder;
    std::string error;
    std::ofstream("users") << "# keep me\nbob:$y$old\n";
    ASSERT_TRUE(SetUserHash("users", "alice", "$y$first", error)) << error;
    ASSERT_TRUE(SetUserHash("users", "bob", "$y$new", error)) << error;
    std::ifstream in("users");
    std::stringstream text;
    text << in.rdbuf();
    // The new alice line lands ahead of bob, bob's hash is replaced in place, and the comment is
    // kept.
    EXPECT_EQ(text.str(), "# keep me\nalice:$y$first\nbob:$y$new\n");
    // Only the owner may read and write the file after a change.
    EXPECT_EQ(std::filesystem::status("users").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_TRUE(RemoveUser("users", "alice", error)) << error;
    // Removing a name that is not there reports failure.
    EXPECT_FALSE(RemoveUser("users", "alice", error));
    EXPECT_EQ(UsersFile::Load("users").users.size(), 1u);
}

TEST(UsersFileTest, HashesAreYescryptAndCheckedWithoutTellingWhereTheyDiffer)
{
    // A non-ASCII password must hash and match like any other.
    const std::optional<std::string> hash = HashPassword("pässword");
    ASSERT_TRUE(hash);
    EXPECT_EQ(hash->rfind("$y$", 0), 0u);
    EXPECT_TRUE(PasswordMatches("pässword", *hash));
    EXPECT_FALSE(PasswordMatches("password", *hash));
    // Two hashes of one password differ because each gets its own salt.
    EXPECT_NE(HashPassword("pässword"), hash) << "a fresh salt each time";
    EXPECT_TRUE(EqualInConstantTime("abc", "abc"));
    EXPECT_FALSE(EqualInConstantTime("abc", "abd"));
    // Strings of different length never compare equal, even when one is a prefix of the other.
    EXPECT_FALSE(EqualInConstantTime("abc", "abcd"));
    EXPECT_FALSE(EqualInConstantTime("", "a"));
}

} // namespace
} // namespace brightowl
