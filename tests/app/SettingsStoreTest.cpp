/*
 * Tests SettingsStore's on-disk form: one file per value in a key folder under a temporary root,
 * each number as four little-endian bytes built by Word, and the cam URL as raw bytes.
 * LoadSettings fills a Settings record and puts the record's default in place of any value that is
 * missing, of the wrong size or out of range. It returns 1 when frun holds 1 or when the key
 * folder had to be created, and 0 in every other case shown. SaveSettings writes all seven values
 * as they are, without checking them. The table-driven cases walk the edges of each value, and
 * StoreLimitTest checks those edges against the shared limits in SettingsLimits.h.
 */
#include "app/SettingsStore.h"
#include "common/SettingsLimits.h"
#include "tests/app/SettingsTesting.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace brightowl {
namespace {

namespace fs = std::filesystem;

// Lowest byte first: Word(1025) gives 0x01 0x04 0x00 0x00, because 1025 = 4 * 256 + 1.
std::string Word(uint32_t value)
{
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
    return bytes;
}

class SettingsStoreTest : public testing::Test
{
protected:
    // The same folder that store_ is built with, so files written here are the ones LoadSettings
    // reads.
    fs::path Key() const { return fs::path(root_.path().toStdString()) / "Quillmoor" / "Brightowl" / "Version 1.2"; }

    void WriteValue(const std::string& name, const std::string& bytes) const
    {
        fs::create_directories(Key());
        std::ofstream(Key() / name, std::ios::binary) << bytes;
    }

    std::string ReadValue(const std::string& name) const
    {
        std::ifstream file(Key() / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    // Sorted so that comparisons do not depend on the order in which the directory lists its
    // entries.
    std::vector<std::string> FilesInKey() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Key()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    QTemporaryDir root_;
    // Declared after root_, so the temporary folder already exists when Key() is called to build
    // the store.
    SettingsStore store_{Key()};
};

// One stored key and what LoadSettings makes of it.
struct LoadCase
{
    const char* name;
    // Pairs of file name and bytes, written to the key folder before loading.
    std::vector<std::pair<std::string, std::string>> values;
    // A null expect means the loaded record must equal the defaults.
    std::function<void(Settings&)> expect; // changes from the defaults
    // Most cases leave result out, so 0 is expected.
    int32_t result = 0;
};

void PrintTo(const LoadCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsLoadTest : public SettingsStoreTest, public testing::WithParamInterface<LoadCase>
{
};

TEST_P(SettingsLoadTest, LoadsIntoRange)
{
    const LoadCase& c = GetParam();
    fs::create_directories(Key());
    for (const auto& [name, bytes] : c.values)
        WriteValue(name, bytes);

    Settings loaded;
    // Filled with non-default values, so that a loader which skipped missing values would leave
    // them in place and the test would fail.
    loaded.port = 4242; // whatever the record held before is replaced
    loaded.camUrl = "/old";
    const int32_t result = store_.LoadSettings(loaded);

    Settings expected;
    if (c.expect)
        c.expect(expected);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(loaded, expected);
}

// k64 is 64 bytes long, the longest cam URL accepted; k65 is one byte over that limit.
const std::string k64 = "/" + std::string(63, 'a');
const std::string k65 = "/" + std::string(64, 'a');

INSTANTIATE_TEST_SUITE_P(
    Values, SettingsLoadTest,
    testing::Values(LoadCase{"ExistingKeyWithoutValues", {}, nullptr, 0}, //
                    LoadCase{"FrunOne", {{"frun", Word(1)}}, nullptr, 1},
                    LoadCase{"FrunZero", {{"frun", Word(0)}}, nullptr, 0},
                    LoadCase{"FrunOfTwoBytesReadsAsMissing", {{"frun", std::string("\x01\x00", 2)}}, nullptr, 0},
                    LoadCase{"Port1024", {{"portnum", Word(1024)}}, nullptr},
                    LoadCase{"Port1025", {{"portnum", Word(1025)}}, [](Settings& s) { s.port = 1025; }},
                    LoadCase{"Port65000", {{"portnum", Word(65000)}}, [](Settings& s) { s.port = 65000; }},
                    LoadCase{"Port65001", {{"portnum", Word(65001)}}, nullptr},
                    LoadCase{"Port0", {{"portnum", Word(0)}}, nullptr},
                    LoadCase{"PortOfTwoBytesKeepsDefault", {{"portnum", std::string("\x90\x1F", 2)}}, nullptr},
                    LoadCase{"PortOfEightBytesKeepsDefault", {{"portnum", Word(8080) + Word(0)}}, nullptr},
                    LoadCase{"Quality0", {{"compression", Word(0)}}, nullptr},
                    LoadCase{"Quality1", {{"compression", Word(1)}}, [](Settings& s) { s.jpegQuality = 1; }},
                    LoadCase{"Quality100", {{"compression", Word(100)}}, [](Settings& s) { s.jpegQuality = 100; }},
                    LoadCase{"Quality101", {{"compression", Word(101)}}, nullptr},
                    LoadCase{"MaxClients0", {{"maxclients", Word(0)}}, nullptr},
                    LoadCase{"MaxClients1", {{"maxclients", Word(1)}}, [](Settings& s) { s.maxClients = 1; }},
                    LoadCase{"MaxClients50", {{"maxclients", Word(50)}}, [](Settings& s) { s.maxClients = 50; }},
                    LoadCase{"MaxClients51", {{"maxclients", Word(51)}}, nullptr},
                    LoadCase{"LogFlag1", {{"connections", Word(1)}}, [](Settings& s) { s.logFlag = 1; }},
                    LoadCase{"LogFlag2", {{"connections", Word(2)}}, nullptr},
                    LoadCase{"LogFlagMinus1", {{"connections", Word(0xFFFFFFFFu)}}, nullptr},
                    LoadCase{"Driver10", {{"driver", Word(10)}}, [](Settings& s) { s.driverIndex = 10; }},
                    LoadCase{"Driver11", {{"driver", Word(11)}}, nullptr},
                    LoadCase{"DriverAllOnes", {{"driver", Word(0xFFFFFFFFu)}}, nullptr},
                    LoadCase{"CamUrlOf64Bytes", {{"camurl", k64}}, [](Settings& s) { s.camUrl = k64; }},
                    LoadCase{"CamUrlOf65Bytes", {{"camurl", k65}}, nullptr},
                    LoadCase{"CamUrlWithTrailingZero", {{"camurl", std::string("/video\0", 7)}}, nullptr},
                    LoadCase{"CamUrlEndsAtInnerZero",
                             {{"camurl", std::string("/cam\0junk", 9)}},
                             [](Settings& s) { s.camUrl = "/cam"; }},
                    LoadCase{"CamUrlEmpty", {{"camurl", ""}}, nullptr},
                    LoadCase{"CamUrlStartingWithZero", {{"camurl", std::string("\0/cam", 5)}}, nullptr},
                    LoadCase{"EveryValueIntoItsField",
                             {{"frun", Word(0)},
                              {"connections", Word(1)},
                              {"portnum", Word(8080)},
                              {"compression", Word(90)},
                              {"driver", Word(3)},
                              {"maxclients", Word(12)},
                              {"camurl", "/cam"}},
                             [](Settings& s) { s = Settings{1, 3, 90, 12, 8080, "/cam"}; }}),
    [](const testing::TestParamInfo<LoadCase>& param) { return std::string(param.param.name); });

// Loading creates the missing key folder but writes no files into it, and the call returns 1.
TEST_F(SettingsStoreTest, NoKeyYetIsCreatedAndIsAFirstRun)
{
    ASSERT_FALSE(fs::exists(Key()));
    Settings loaded{1, 2, 3, 4, 5, "/x"};
    EXPECT_EQ(store_.LoadSettings(loaded), 1);
    EXPECT_EQ(loaded, Settings{});
    EXPECT_TRUE(fs::is_directory(Key()));
    EXPECT_TRUE(FilesInKey().empty());
    // The key exists now: without a save, the next start is no first run by the key alone.
    EXPECT_EQ(store_.LoadSettings(loaded), 0);
}

// A regular file sits where the key folder should be: loading gives the defaults and 0, and saving
// changes nothing, so the file is still there.
TEST_F(SettingsStoreTest, KeyThatCanBeNeitherOpenedNorCreatedGivesDefaultsAndNoFirstRun)
{
    fs::create_directories(Key().parent_path());
    std::ofstream(Key()) << "not a folder";
    Settings loaded{1, 2, 3, 4, 5, "/x"};
    EXPECT_EQ(store_.LoadSettings(loaded), 0);
    EXPECT_EQ(loaded, Settings{});
    store_.SaveSettings(Settings{}); // fails silently
    EXPECT_TRUE(fs::is_regular_file(Key()));
}

// Numbers are written little-endian: 8080 = 0x1F90 is stored as 0x90 0x1F 0x00 0x00. frun is
// always written as zero, whatever the record holds.
TEST_F(SettingsStoreTest, SaveWritesEveryValueAsItsExactBytes)
{
    store_.SaveSettings(Settings{1, 3, 90, 12, 8080, "/cam"});
    EXPECT_EQ(FilesInKey(), (std::vector<std::string>{"camurl", "compression", "connections", "driver", "frun",
                                                      "maxclients", "portnum"}));
    EXPECT_EQ(ReadValue("frun"), std::string(4, '\0'));
    EXPECT_EQ(ReadValue("connections"), std::string("\x01\x00\x00\x00", 4));
    EXPECT_EQ(ReadValue("portnum"), std::string("\x90\x1F\x00\x00", 4));
    EXPECT_EQ(ReadValue("compression"), std::string("\x5A\x00\x00\x00", 4));
    EXPECT_EQ(ReadValue("driver"), std::string("\x03\x00\x00\x00", 4));
    EXPECT_EQ(ReadValue("maxclients"), std::string("\x0C\x00\x00\x00", 4));
    EXPECT_EQ(ReadValue("camurl"), "/cam");

    Settings loaded;
    EXPECT_EQ(store_.LoadSettings(loaded), 0);
    EXPECT_EQ(loaded, (Settings{1, 3, 90, 12, 8080, "/cam"}));
}

TEST_F(SettingsStoreTest, DefaultsRoundTripWithThePublishedBytes)
{
    store_.SaveSettings(Settings{});
    EXPECT_EQ(ReadValue("portnum"), std::string("\x50\x00\x00\x00", 4));
    EXPECT_EQ(ReadValue("compression"), std::string("\x23\x00\x00\x00", 4));
    EXPECT_EQ(ReadValue("camurl"), "/video");
    Settings loaded{1, 2, 3, 4, 5, "/x"};
    EXPECT_EQ(store_.LoadSettings(loaded), 0);
    EXPECT_EQ(loaded, Settings{});
}

TEST_F(SettingsStoreTest, SaveWritesOutOfRangeValuesAsTheyAreAndLoadBringsThemBack)
{
    // The driver selection can leave -1 and the dialogs what the user typed; only loading clamps.
    Settings unchecked{7, 0xFFFFFFFFu, 0, 0, 80, ""};
    store_.SaveSettings(unchecked);
    EXPECT_EQ(ReadValue("connections"), Word(7));
    EXPECT_EQ(ReadValue("driver"), std::string("\xFF\xFF\xFF\xFF", 4));
    EXPECT_EQ(ReadValue("compression"), Word(0));
    EXPECT_EQ(ReadValue("camurl"), "");
    EXPECT_EQ(fs::file_size(Key() / "camurl"), 0u);

    Settings loaded;
    EXPECT_EQ(store_.LoadSettings(loaded), 0);
    EXPECT_EQ(loaded, Settings{});
}

// Saving writes frun as zero even though the record was loaded on a first run, so the following
// load returns 0.
TEST_F(SettingsStoreTest, AFirstRunLastsUntilTheNextSave)
{
    WriteValue("frun", Word(1));
    Settings loaded;
    EXPECT_EQ(store_.LoadSettings(loaded), 1);
    store_.SaveSettings(loaded);
    EXPECT_EQ(ReadValue("frun"), std::string(4, '\0'));
    EXPECT_EQ(store_.LoadSettings(loaded), 0);
}

// A 200-byte old value is replaced by the 2 bytes "/v" with no old tail left over, and exactly
// seven files remain.
TEST_F(SettingsStoreTest, SaveReplacesEachValueWholeAndLeavesNoTemporaryFiles)
{
    WriteValue("camurl", std::string(200, 'x'));
    store_.SaveSettings(Settings{0, 0, 35, 5, 80, "/v"});
    EXPECT_EQ(ReadValue("camurl"), "/v");
    EXPECT_EQ(FilesInKey().size(), 7u);
}

// Each numeric setting's limit from the one table, run at its edges through LoadSettings: inside
// the value stays, outside the fallback (the record's default) takes its place.
struct StoreLimitCase
{
    const char* name;
    const char* value; // the stored value's name
    // The limit gives low, high and fallback for the value named above, and field reads that value
    // out of a loaded record.
    SettingLimit limit;
    std::function<uint32_t(const Settings&)> field;
};

void PrintTo(const StoreLimitCase& c, std::ostream* os)
{
    *os << c.name << " " << c.limit.low << ".." << c.limit.high;
}

enum class Edge
{
    BelowLow,
    Low,
    High,
    AboveHigh
};

// With clients accepted from 1 to 50, as in the MaxClients cases above, the four edges are 0, 1,
// 50 and 51. AboveHigh leaves the switch, so every path reaches a return.
uint32_t EdgeValue(const SettingLimit& limit, Edge edge)
{
    switch (edge) {
    case Edge::BelowLow:
        return limit.low - 1; // wraps to the largest word for a limit from 0: outside too
    case Edge::Low:
        return limit.low;
    case Edge::High:
        return limit.high;
    case Edge::AboveHigh:
        break;
    }
    return limit.high + 1;
}

std::string EdgeName(Edge edge)
{
    switch (edge) {
    case Edge::BelowLow:
        return "BelowLow";
    case Edge::Low:
        return "Low";
    case Edge::High:
        return "High";
    case Edge::AboveHigh:
        break;
    }
    return "AboveHigh";
}

// Combine pairs each of the five limits with each of the four edges, which gives twenty tests.
class StoreLimitTest : public SettingsStoreTest, public testing::WithParamInterface<std::tuple<StoreLimitCase, Edge>>
{
};

TEST_P(StoreLimitTest, KeepsTheEdgeInsideAndReplacesTheOneOutside)
{
    const auto& [c, edge] = GetParam();
    // Outside values load as defaults only because each fallback equals the default record's
    // field.
    EXPECT_EQ(c.field(Settings{}), c.limit.fallback) << "the fallback is the record's default";
    const uint32_t stored = EdgeValue(c.limit, edge);
    WriteValue(c.value, Word(stored));
    Settings loaded;
    store_.LoadSettings(loaded);
    const bool inside = edge == Edge::Low || edge == Edge::High;
    // Also checks the table itself: Holds must accept exactly the Low and High edges.
    EXPECT_EQ(c.limit.Holds(stored), inside);
    EXPECT_EQ(c.field(loaded), inside ? stored : c.limit.fallback) << stored;
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoreLimitTest,
    testing::Combine(testing::Values(StoreLimitCase{"LogFlag", "connections", limits::kLogFlag,
                                                    [](const Settings& s) { return static_cast<uint32_t>(s.logFlag); }},
                                     StoreLimitCase{"DriverIndex", "driver", limits::kDriverIndex,
                                                    [](const Settings& s) { return s.driverIndex; }},
                                     StoreLimitCase{"JpegQuality", "compression", limits::kJpegQuality,
                                                    [](const Settings& s) { return s.jpegQuality; }},
                                     StoreLimitCase{"MaxClients", "maxclients", limits::kMaxClients,
                                                    [](const Settings& s) { return s.maxClients; }},
                                     StoreLimitCase{"Port", "portnum", limits::kStoredPort,
                                                    [](const Settings& s) { return s.port; }}),
                     testing::Values(Edge::BelowLow, Edge::Low, Edge::High, Edge::AboveHigh)),
    [](const testing::TestParamInfo<std::tuple<StoreLimitCase, Edge>>& param) {
        // The limit's name followed by the edge's name, for example "PortAboveHigh".
        return std::string(std::get<0>(param.param).name) + EdgeName(std::get<1>(param.param));
    });

TEST_F(SettingsStoreTest, CamUrlLoadsUpToItsLongestLength)
{
    // longest is exactly kCamUrlMaxLength bytes, and adding one more 'a' makes it too long, so the
    // default comes back.
    const std::string longest = "/" + std::string(limits::kCamUrlMaxLength - 1, 'a');
    WriteValue("camurl", longest);
    Settings loaded;
    store_.LoadSettings(loaded);
    EXPECT_EQ(loaded.camUrl, longest);
    WriteValue("camurl", longest + "a");
    store_.LoadSettings(loaded);
    EXPECT_EQ(loaded.camUrl, limits::kDefaultCamUrl);
    EXPECT_EQ(Settings{}.camUrl, limits::kDefaultCamUrl);
}

TEST(SettingsStoreLocation, FollowsXdgConfigHomeAndIgnoresARelativeOne)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/somewhere/config");
    // An absolute XDG_CONFIG_HOME is used directly; a relative one is ignored in favour of
    // HOME/.config.
    EXPECT_EQ(SettingsStore::DefaultKeyFolder(), fs::path("/somewhere/config/Quillmoor/Brightowl/Version 1.2"));
    qputenv("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(SettingsStore::DefaultKeyFolder(),
              fs::path(qgetenv("HOME").toStdString()) / ".config/Quillmoor/Brightowl/Version 1.2");
    qputenv("XDG_CONFIG_HOME", saved);
}

} // namespace
} // namespace brightowl
