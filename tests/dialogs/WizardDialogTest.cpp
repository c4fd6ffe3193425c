/*
 * Tests the setup wizard and the address code behind it. The dialog takes its address list through
 * the host and shows the first address and the port. It warns when that address is private and
 * when there is none. On OK it asks whether to overwrite www/index.html, stores the typed port,
 * writes the page byte for byte, then calls apply and save and ends with done(0). Each dialog test
 * runs in its own temporary current directory, because the page path is relative. A separate test
 * checks the real interface list, and a table checks IsPrivateAddress, including malformed text.
 */
#include "dialogs/WizardDialog.h"

#include "dialogs/AddressSource.h"
#include "dialogs/HyperlinkLabel.h"
#include "dialogs/InterfaceAddresses.h"
#include "resources/DialogBuilder.h"
#include "tests/dialogs/FakeDialogHost.h"
#include "tests/dialogs/ModalRunner.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <sstream>

namespace brightowl::test {
namespace {

// The message texts are compared in full, so any change in their wording fails these tests.
const std::string kPrivateText =
    "Your IP address is a private address.\nYou are most likely behind a firewall or disconnected from the "
    "internet.\nYou must determine your external IP address manually.  See the readme for more information.";
const std::string kNoAddressText =
    "Error determining your IP address, you will have to find it manually.\nSee the readme for more information.";
const std::string kOverwriteText = "Are you sure you want to overwrite www/index.html?";
const std::string kCannotOpenText =
    "Could not open index.html, make sure \"www\" folder exists and file is not write protected.";

// Stands in for the interface list.
class FakeAddresses : public AddressSource
{
public:
    // nullopt stands for a failed lookup, unlike an empty list; both cases are tested below.
    explicit FakeAddresses(std::optional<std::vector<std::string>> addresses) : addresses_(std::move(addresses)) {}
    std::optional<std::vector<std::string>> Ipv4Addresses() override { return addresses_; }

private:
    std::optional<std::vector<std::string>> addresses_;
};

// Unlike the helper in the setup tests, this one reports no failure of its own on a missing
// control.
QLineEdit* Edit(QDialog& dialog, ControlRole role)
{
    return FindControl<QLineEdit>(dialog, role);
}

// Returns nullopt when the file cannot be opened, so EXPECT_FALSE(ReadFile(...)) checks that no
// page was written.
std::optional<std::string> ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// Runs each test in a fresh temporary current directory.
class WizardDialogTest : public testing::Test
{
protected:
    // The current directory is changed because the dialog writes www/index.html relative to it;
    // TearDown restores it.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(folder.path()));
    }
    void TearDown() override { QDir::setCurrent(previous); }

    // Kept apart from SetUp, so that tests can run without a www folder and reach the error path.
    void MakeWww() { ASSERT_TRUE(QDir(folder.path()).mkdir("www")); }

    QTemporaryDir folder;
    QString previous;
    FakeDialogHost host;
};

TEST_F(WizardDialogTest, ShowsTheFirstAddressAndThePort)
{
    host.settings.port = 8080;
    FakeAddresses addresses(std::vector<std::string>{"203.0.113.7", "10.0.0.2", "127.0.0.1"});
    host.addresses = &addresses;
    WizardDialog dialog(host, nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Setup Wizard");
    EXPECT_EQ(Edit(dialog, ControlRole::Address)->text(), "203.0.113.7");
    EXPECT_EQ(Edit(dialog, ControlRole::Port)->text(), "8080");
    EXPECT_TRUE(host.prompt.Boxes().empty());
    auto* link = FindControl<HyperlinkLabel>(dialog, ControlRole::Link);
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->IsAttached());
    EXPECT_EQ(link->Url(), "http://www.quillmoor.example/brightowl/faq.html");
}

TEST_F(WizardDialogTest, WarnsOnceAboutAPrivateAddressAndStillShowsIt)
{
    FakeAddresses addresses(std::vector<std::string>{"192.168.1.20"});
    host.addresses = &addresses;
    WizardDialog dialog(host, nullptr);
    EXPECT_EQ(Edit(dialog, ControlRole::Address)->text(), "192.168.1.20");
    // The port edit shows the fake host's port setting; this test does not set it, and the test
    // expects 80.
    EXPECT_EQ(Edit(dialog, ControlRole::Port)->text(), "80");
    const auto boxes = host.prompt.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "");
    EXPECT_EQ(boxes[0].text, kPrivateText);
    EXPECT_FALSE(boxes[0].question);
}

TEST_F(WizardDialogTest, NoAddressesLeaveBothEditsEmpty)
{
    // A failed lookup and an empty list must behave alike. The shared host's prompts are cleared
    // each round, so each round's single message is counted on its own.
    for (const auto& list : {std::optional<std::vector<std::string>>{}, std::optional(std::vector<std::string>{})}) {
        host.prompt.Clear();
        FakeAddresses addresses(list);
        host.addresses = &addresses;
        WizardDialog dialog(host, nullptr);
        EXPECT_EQ(Edit(dialog, ControlRole::Address)->text(), "");
        EXPECT_EQ(Edit(dialog, ControlRole::Port)->text(), "");
        EXPECT_EQ(host.prompt.Texts(), (std::vector<std::string>{kNoAddressText}));
    }
}

struct PageCase
{
    std::string name;
    std::string portText;
    uint32_t storedPort;
    std::string page;
};

void PrintTo(const PageCase& c, std::ostream* out)
{
    *out << c.name << ": port \"" << c.portText << "\"";
}

class IndexPageTest : public WizardDialogTest, public testing::WithParamInterface<PageCase>
{
};

TEST_P(IndexPageTest, OkWritesThePageByteForByteThenAppliesAndSaves)
{
    const PageCase& c = GetParam();
    MakeWww();
    {
        std::ofstream old("www/index.html", std::ios::binary);
        // The old file is longer than any expected page, so an exact match proves it was cut to
        // zero before writing, not just written over.
        old << std::string(2000, 'x'); // a longer page is emptied first
    }
    host.settings.camUrl = "/video";
    FakeAddresses addresses(std::vector<std::string>{"203.0.113.7"});
    host.addresses = &addresses;
    WizardDialog dialog(host, nullptr);
    const int result = ExecWithSteps(dialog, [&c](QDialog& open) {
        Edit(open, ControlRole::Port)->setText(QString::fromStdString(c.portText));
        FindControl<QPushButton>(open, ControlRole::Ok)->click();
    });
    // The wizard ends through done(0), so exec() returns 0 even after writing the page.
    EXPECT_EQ(result, 0);
    // The typed text is parsed as in the setup dialog, so "abc" stores 0 and no range check stops
    // it.
    EXPECT_EQ(host.settings.port, c.storedPort);
    EXPECT_EQ(ReadFile("www/index.html"), c.page);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"apply", "save"}));
    const auto boxes = host.prompt.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].question);
    EXPECT_EQ(boxes[0].caption, "Overwrite?");
    EXPECT_EQ(boxes[0].text, kOverwriteText);
}

// Line ends are mostly CRLF, with one bare LF before </BODY>; the page is compared byte for byte.
const std::string kHead =
    "<HTML>\r\n<HEAD>\r\n<TITLE>My Webcam</TITLE>\r\n</HEAD>\r\n<BODY>\r\n\r\n<P><H1>My Webcam</H1></P>\r\n\r\n"
    "<APPLET CODE=\"BrightowlApplet2.class\" CODEBASE=\"";
const std::string kTail = "<PARAM NAME=\"URI\" VALUE=\"/video\">\r\n</APPLET>\r\n\n</BODY>\r\n</HTML>\r\n";

// Port 80 is left out of the CODEBASE address, while any other port, even 0, is added after a
// colon. The PORT parameter always carries the number.
INSTANTIATE_TEST_SUITE_P(Ports, IndexPageTest,
                         testing::Values(PageCase{"Port80", "80", 80,
                                                  kHead +
                                                      "http://203.0.113.7/\" WIDTH=\"320\" HEIGHT=\"240\">\r\n"
                                                      "<PARAM NAME=\"SERVER\" VALUE=\"203.0.113.7\">\r\n"
                                                      "<PARAM NAME=\"PORT\" VALUE=\"80\">\r\n" +
                                                      kTail},
                                         PageCase{"Port81", "81", 81,
                                                  kHead +
                                                      "http://203.0.113.7:81/\" WIDTH=\"320\" HEIGHT=\"240\">\r\n"
                                                      "<PARAM NAME=\"SERVER\" VALUE=\"203.0.113.7\">\r\n"
                                                      "<PARAM NAME=\"PORT\" VALUE=\"81\">\r\n" +
                                                      kTail},
                                         PageCase{"LettersGiveZero", "abc", 0,
                                                  kHead +
                                                      "http://203.0.113.7:0/\" WIDTH=\"320\" HEIGHT=\"240\">\r\n"
                                                      "<PARAM NAME=\"SERVER\" VALUE=\"203.0.113.7\">\r\n"
                                                      "<PARAM NAME=\"PORT\" VALUE=\"0\">\r\n" +
                                                      kTail}),
                         [](const testing::TestParamInfo<PageCase>& param) { return param.param.name; });

TEST_F(WizardDialogTest, CancelInTheOverwriteQuestionKeepsTheDialogOpenWithThePortStored)
{
    MakeWww();
    // The fake answers "no" to the overwrite question, so OK must stop after storing the port.
    host.prompt.AnswerQuestionsWith(false);
    FakeAddresses addresses(std::vector<std::string>{"203.0.113.7"});
    host.addresses = &addresses;
    WizardDialog dialog(host, nullptr);
    ExecWithSteps(dialog, [this](QDialog& open) {
        // The second character is the letter O, so parsing stops after the 8 and stores 8.
        Edit(open, ControlRole::Port)->setText("8O");
        FindControl<QPushButton>(open, ControlRole::Ok)->click();
        EXPECT_TRUE(open.isVisible());
        EXPECT_EQ(host.settings.port, 8u);
        FindControl<QPushButton>(open, ControlRole::Cancel)->click();
    });
    EXPECT_EQ(host.settings.port, 8u);
    EXPECT_FALSE(ReadFile("www/index.html"));
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(WizardDialogTest, NoWwwFolderGivesTheCouldNotOpenMessageAndCloses)
{
    FakeAddresses addresses(std::vector<std::string>{"203.0.113.7"});
    host.addresses = &addresses;
    // No www folder exists here. OK stores the port, fails to open the page, shows the error as
    // the second box, and closes without calling apply or save. It does not create the folder.
    WizardDialog dialog(host, nullptr);
    ExecWithSteps(dialog, [](QDialog& open) {
        Edit(open, ControlRole::Port)->setText("8081");
        FindControl<QPushButton>(open, ControlRole::Ok)->click();
    });
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(host.settings.port, 8081u);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_FALSE(QDir("www").exists());
    const auto boxes = host.prompt.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].caption, "Error");
    EXPECT_EQ(boxes[1].text, kCannotOpenText);
}

// Uses the machine's real interfaces, so it only checks the form of the list: every entry must be
// dotted IPv4 that inet_pton accepts, and no entry may follow a 127.x address.
TEST(InterfaceAddressesTest, ListsIpv4AddressesWithLoopbackLast)
{
    InterfaceAddresses interfaces;
    const std::optional<std::vector<std::string>> addresses = interfaces.Ipv4Addresses();
    ASSERT_TRUE(addresses);
    bool loopbackSeen = false;
    for (const std::string& address : *addresses) {
        in_addr parsed{};
        EXPECT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
        if (address.starts_with("127."))
            loopbackSeen = true;
        else
            EXPECT_FALSE(loopbackSeen) << address << " after a loopback address";
    }
}

struct AddressCase
{
    std::string address;
    bool isPrivate;
};

void PrintTo(const AddressCase& c, std::ostream* out)
{
    *out << '"' << c.address << '"';
}

class PrivateAddressTest : public testing::TestWithParam<AddressCase>
{
};

TEST_P(PrivateAddressTest, TellsThePrivateRanges)
{
    EXPECT_EQ(WizardDialog::IsPrivateAddress(GetParam().address), GetParam().isPrivate);
}

INSTANTIATE_TEST_SUITE_P(Ranges, PrivateAddressTest,
                         testing::Values(AddressCase{"10.0.0.0", true}, AddressCase{"10.255.255.255", true},
                                         AddressCase{"9.255.255.255", false}, AddressCase{"11.0.0.0", false},
                                         AddressCase{"172.16.0.0", true}, AddressCase{"172.31.255.255", true},
                                         AddressCase{"172.15.255.255", false}, AddressCase{"172.32.0.0", false},
                                         AddressCase{"192.168.0.0", true}, AddressCase{"192.168.255.255", true},
                                         AddressCase{"192.167.255.255", false}, AddressCase{"192.169.0.0", false},
                                         AddressCase{"169.254.0.0", true}, AddressCase{"169.254.255.255", true},
                                         AddressCase{"169.253.255.255", false}, AddressCase{"169.255.0.0", false},
                                         AddressCase{"10", true}, AddressCase{"10..1.2", true},
                                         AddressCase{"11..1.2", false}, AddressCase{"9.256.0.0", true},
                                         AddressCase{"127.0.0.1", false}, AddressCase{"192.168.1.20", true},
                                         AddressCase{"10.0.0.1.99", true}, AddressCase{"", false},
                                         AddressCase{"...", false}),
                         [](const testing::TestParamInfo<AddressCase>& param) {
                             // Dots become underscores and an "A" is put in front, because gtest
                             // names must be identifiers and may not be empty, which the empty
                             // address would otherwise give.
                             std::string name;
                             for (char ch : param.param.address)
                                 name += ch == '.' ? '_' : ch;
                             return "A" + name + (param.param.isPrivate ? "_private" : "_public");
                         });

} // namespace
} // namespace brightowl::test
