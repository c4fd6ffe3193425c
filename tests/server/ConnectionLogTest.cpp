/*
 * Tests the connection log's two halves. FormatLogLine turns a broken-down time and a message into
 * one line of the form MM/DD/YY HH:MM:SS message. WriteLogLine writes such a line to kLogFileName,
 * creating the file first and appending after that. Further tests pin LogWriteResult's numbers and
 * check for Failed when the file cannot be opened for writing.
 */
#include "server/ConnectionLog.h"

#include "tests/server/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>

namespace brightowl {
namespace {

TEST(FormatLogLineTest, DateTimeAndMessage)
{
    // tm_year counts from 1900 and tm_mon from 0, so 104 and 2 print as 04 and 03, and one-digit
    // fields are padded with a zero.
    std::tm local{};
    local.tm_year = 104; // 2004
    local.tm_mon = 2;    // March
    local.tm_mday = 7;
    local.tm_hour = 9;
    local.tm_min = 5;
    local.tm_sec = 3;
    EXPECT_EQ(FormatLogLine(local, "Connection received from: 192.168.0.5"),
              "03/07/04 09:05:03 Connection received from: 192.168.0.5\n");
    // Every field here is at its largest two-digit value; month 11 prints as 12.
    local.tm_year = 126;
    local.tm_mon = 11;
    local.tm_mday = 31;
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 59;
    EXPECT_EQ(FormatLogLine(local, "x"), "12/31/26 23:59:59 x\n");
}

class WriteLogLineTest : public ::testing::Test
{
protected:
    test::TempFolder folder_;
};

// Binary mode keeps the bytes as written, so the regex below sees each "\n" exactly.
std::string ReadAll(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(WriteLogLineTest, FirstLineCreatesTheFileAndLaterLinesAppend)
{
    // The fixture's folder starts without the log, so the first write below has to create it.
    ASSERT_FALSE(std::filesystem::exists(kLogFileName));
    EXPECT_EQ(WriteLogLine("Connection received from: 127.0.0.1"), LogWriteResult::Written);
    EXPECT_EQ(WriteLogLine("Connection closed: 127.0.0.1"), LogWriteResult::Written);
    // The date and time come from the real clock, so only their shape is matched, while the
    // messages and their order must match exactly.
    const std::regex expected(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d Connection received from: 127\.0\.0\.1)"
                              "\n"
                              R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d Connection closed: 127\.0\.0\.1)"
                              "\n");
    EXPECT_TRUE(std::regex_match(ReadAll(kLogFileName), expected)) << ReadAll(kLogFileName);
}

TEST(LogWriteResultTest, KeepsItsNumbers)
{
    // The numbers themselves are kept, not just the names.
    EXPECT_EQ(static_cast<int32_t>(LogWriteResult::Written), 1);
    EXPECT_EQ(static_cast<int32_t>(LogWriteResult::Failed), 0);
}

TEST_F(WriteLogLineTest, UnwritableFileFails)
{
    if (::geteuid() == 0) {
        // root writes read-only files: a folder in the file's place cannot be opened by anyone.
        std::filesystem::create_directory(kLogFileName);
    } else {
        // A one-byte file made read-only, so opening it to append fails for an ordinary user.
        std::ofstream(kLogFileName).put('x');
        ::chmod(kLogFileName, 0444);
    }
    EXPECT_EQ(WriteLogLine("Connection closed: 127.0.0.1"), LogWriteResult::Failed);
}

} // namespace
} // namespace brightowl
