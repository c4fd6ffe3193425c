/*
 * Tests the setup dialog against a fake host that records calls and message boxes. On opening, the
 * dialog fills its edits and check box from the host's settings. OK checks each edit against its
 * limit. A value in range is stored. A value out of range stores its replacement, shows one
 * "Invalid Parameter" box and keeps the dialog open. Only a fully good OK calls apply and then
 * save, and closes the dialog. Some tests run the dialog modally through ExecWithSteps; others
 * call show() and click, so that isVisible() tells whether OK closed it. The limit table cases
 * take their bounds from SettingsLimits, so they follow any change there.
 */
#include "dialogs/SetupDialog.h"

#include "common/SettingsLimits.h"
#include "resources/DialogBuilder.h"
#include "tests/dialogs/FakeDialogHost.h"
#include "tests/dialogs/ModalRunner.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <tuple>

namespace brightowl::test {
namespace {

// Records a test failure naming the role when the control is missing, but still returns null to
// the caller.
QLineEdit* Edit(QDialog& dialog, ControlRole role)
{
    auto* edit = FindControl<QLineEdit>(dialog, role);
    EXPECT_NE(edit, nullptr) << ControlName(role);
    return edit;
}

QPushButton* Button(QDialog& dialog, ControlRole role)
{
    auto* button = FindControl<QPushButton>(dialog, role);
    EXPECT_NE(button, nullptr) << ControlName(role);
    return button;
}

// The test compares these texts in full, so a change in wording of the quality or clients message
// breaks the tests.
const std::string kQualityText = "Jpeg quality must be a value between 1 and 100";
const std::string kClientsText = "Maximum number of connections must be between 1 and 50!";

class SetupDialogTest : public testing::Test
{
protected:
    FakeDialogHost host;
};

TEST_F(SetupDialogTest, OpensWithTheSettingsInItsControls)
{
    // The expectations below show which control each value lands in: the box is checked, and the
    // edits read 60, 12, 8080 and /cam.
    host.settings = {1, 3, 60, 12, 8080, "/cam"};
    SetupDialog dialog(host, nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Server Setup");
    EXPECT_TRUE(FindControl<QCheckBox>(dialog, ControlRole::LogConnections)->isChecked());
    EXPECT_EQ(Edit(dialog, ControlRole::JpegQuality)->text(), "60");
    EXPECT_EQ(Edit(dialog, ControlRole::MaxClients)->text(), "12");
    EXPECT_EQ(Edit(dialog, ControlRole::Port)->text(), "8080");
    EXPECT_EQ(Edit(dialog, ControlRole::CamUrl)->text(), "/cam");
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(SetupDialogTest, OkWithGoodValuesStoresAppliesSavesAndCloses)
{
    SetupDialog dialog(host, nullptr);
    // The steps run while the dialog is modal, so the click on OK ends exec() with its result.
    const int result = ExecWithSteps(dialog, [](QDialog& open) {
        Edit(open, ControlRole::JpegQuality)->setText("90");
        Edit(open, ControlRole::MaxClients)->setText("7");
        Edit(open, ControlRole::Port)->setText("8081");
        Edit(open, ControlRole::CamUrl)->setText("/stream");
        FindControl<QCheckBox>(open, ControlRole::LogConnections)->setChecked(true);
        Button(open, ControlRole::Ok)->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(host.settings.jpegQuality, 90u);
    EXPECT_EQ(host.settings.maxClients, 7u);
    EXPECT_EQ(host.settings.port, 8081u);
    EXPECT_EQ(host.settings.camUrl, "/stream");
    EXPECT_EQ(host.settings.logFlag, 1);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"apply", "save"}));
    EXPECT_TRUE(host.prompt.Boxes().empty());
}

TEST_F(SetupDialogTest, OpensWithTheFocusOnOk)
{
    SetupDialog dialog(host, nullptr);
    ExecWithSteps(dialog, [](QDialog& open) {
        EXPECT_EQ(open.focusWidget(), Button(open, ControlRole::Ok));
        open.reject();
    });
}

// Out-of-range texts are typed and then cancelled; the settings must keep the values set here, and
// nothing is applied, saved or prompted.
TEST_F(SetupDialogTest, CancelChangesNothing)
{
    host.settings = {0, 2, 50, 9, 8000, "/x"};
    SetupDialog dialog(host, nullptr);
    const int result = ExecWithSteps(dialog, [](QDialog& open) {
        Edit(open, ControlRole::JpegQuality)->setText("0");
        Edit(open, ControlRole::Port)->setText("123");
        Button(open, ControlRole::Cancel)->click();
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(host.settings.jpegQuality, 50u);
    EXPECT_EQ(host.settings.port, 8000u);
    EXPECT_EQ(host.settings.camUrl, "/x");
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(host.prompt.Boxes().empty());
}

// One edit set to a text, the others holding good values.
struct CheckCase
{
    std::string name;
    ControlRole control;
    std::string text;
    bool passes;
    uint32_t storedNumber; // for the number edits
    std::string storedUrl; // for the path edit
};

void PrintTo(const CheckCase& c, std::ostream* out)
{
    *out << c.name << ": " << ControlName(c.control) << " = \"" << c.text << "\"";
}

// Each case puts one text in one edit; the other edits keep the values the dialog opened with, so
// only this edit can fail.
class SetupCheckTest : public testing::TestWithParam<CheckCase>
{
protected:
    FakeDialogHost host;
};

TEST_P(SetupCheckTest, StoresTheValueOrItsReplacementAndReportsFailures)
{
    const CheckCase& c = GetParam();
    SetupDialog dialog(host, nullptr);
    // Shown without exec(), so that the OK click hides the dialog only when every check passes,
    // and isVisible() reports that.
    dialog.show();
    Edit(dialog, c.control)->setText(QString::fromStdString(c.text));
    Button(dialog, ControlRole::Ok)->click();

    // Only the field behind the edited control is checked; the two stored fields in each case
    // serve different controls.
    if (c.control == ControlRole::CamUrl)
        EXPECT_EQ(host.settings.camUrl, c.storedUrl);
    else if (c.control == ControlRole::JpegQuality)
        EXPECT_EQ(host.settings.jpegQuality, c.storedNumber);
    else if (c.control == ControlRole::MaxClients)
        EXPECT_EQ(host.settings.maxClients, c.storedNumber);
    else
        EXPECT_EQ(host.settings.port, c.storedNumber);

    const auto boxes = host.prompt.Boxes();
    if (c.passes) {
        EXPECT_TRUE(boxes.empty());
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(host.calls, (std::vector<std::string>{"apply", "save"}));
        return;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Invalid Parameter");
    EXPECT_EQ(boxes[0].icon, PromptIcon::None);
    EXPECT_FALSE(boxes[0].question);
    // The path and port texts are ours to word; they must state the allowed range.
    const std::map<ControlRole, std::string> expected = {{ControlRole::JpegQuality, kQualityText},
                                                         {ControlRole::MaxClients, kClientsText},
                                                         {ControlRole::CamUrl, "1 and 64"},
                                                         {ControlRole::Port, "1 and 65000"}};
    EXPECT_NE(boxes[0].text.find(expected.at(c.control)), std::string::npos) << boxes[0].text;
    // A failure leaves the typed text in the edit, not the replacement value that was stored.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(Edit(dialog, c.control)->text().toStdString(), c.text);
    EXPECT_TRUE(host.calls.empty());
}

// A path of 64 characters in all: one slash and 63 letters. k65 has 65 letters and no slash.
const std::string kUrl64 = std::string("/").append(63, 'a');
const std::string k65(65, 'a');

INSTANTIATE_TEST_SUITE_P(
    Bounds, SetupCheckTest,
    testing::Values(CheckCase{"QualityLowest", ControlRole::JpegQuality, "1", true, 1, ""},
                    CheckCase{"QualityHighest", ControlRole::JpegQuality, "100", true, 100, ""},
                    CheckCase{"QualityZero", ControlRole::JpegQuality, "0", false, 35, ""},
                    CheckCase{"QualityAbove", ControlRole::JpegQuality, "101", false, 35, ""},
                    CheckCase{"QualityLettersReadAsZero", ControlRole::JpegQuality, "abc", false, 35, ""},
                    CheckCase{"QualityBlanksAndSign", ControlRole::JpegQuality, "  +42x", true, 42, ""},
                    CheckCase{"ClientsLowest", ControlRole::MaxClients, "1", true, 1, ""},
                    CheckCase{"ClientsHighest", ControlRole::MaxClients, "50", true, 50, ""},
                    CheckCase{"ClientsZero", ControlRole::MaxClients, "0", false, 5, ""},
                    CheckCase{"ClientsAbove", ControlRole::MaxClients, "51", false, 5, ""},
                    CheckCase{"ClientsMinusFive", ControlRole::MaxClients, "-5", false, 5, ""},
                    CheckCase{"PortLowest", ControlRole::Port, "1", true, 1, ""},
                    CheckCase{"PortBelowServerRange", ControlRole::Port, "1024", true, 1024, ""},
                    CheckCase{"PortHighest", ControlRole::Port, "65000", true, 65000, ""},
                    CheckCase{"PortZero", ControlRole::Port, "0", false, 80, ""},
                    CheckCase{"PortAbove", ControlRole::Port, "65001", false, 80, ""},
                    CheckCase{"PortBeyond32Bits", ControlRole::Port, "99999999999", false, 80, ""},
                    CheckCase{"PortWithLettersAfter", ControlRole::Port, "80abc", true, 80, ""},
                    CheckCase{"Url64Characters", ControlRole::CamUrl, kUrl64, true, 0, kUrl64},
                    CheckCase{"Url65Characters", ControlRole::CamUrl, k65, false, 0, "/video"},
                    CheckCase{"UrlEmpty", ControlRole::CamUrl, "", false, 0, "/video"},
                    CheckCase{"UrlWithoutSlash", ControlRole::CamUrl, "video", true, 0, "video"}),
    [](const testing::TestParamInfo<CheckCase>& param) { return param.param.name; });

// Each limit the dialog checks, from the one table, run at its edges: inside the value is stored
// and the dialog closes; outside one box, the fallback stored and the dialog stays open.
struct DialogLimitCase
{
    const char* name;
    ControlRole control;
    SettingLimit limit;
    std::function<uint32_t(const Settings&)> field;
};

void PrintTo(const DialogLimitCase& c, std::ostream* out)
{
    *out << c.name << " " << c.limit.low << ".." << c.limit.high;
}

class SetupLimitTest : public testing::TestWithParam<std::tuple<DialogLimitCase, int>>
{
protected:
    FakeDialogHost host;
};

// The edges by their place: -1 one below the lowest, 0 the lowest, 1 the highest, 2 one above it.
uint32_t EdgeValue(const SettingLimit& limit, int edge)
{
    return edge < 1 ? limit.low + static_cast<uint32_t>(edge) : limit.high + static_cast<uint32_t>(edge - 1);
}

std::string EdgeName(int edge)
{
    switch (edge) {
    case -1:
        return "BelowLow";
    case 0:
        return "Low";
    case 1:
        return "High";
    default:
        return "AboveHigh";
    }
}

// Each limit is combined with each of the four edges. Inside, the typed value is stored and the
// dialog closes. Outside, the limit's fallback is stored, one box is shown, and the dialog stays
// visible.
TEST_P(SetupLimitTest, StoresTheEdgeInsideAndRefusesTheOneOutside)
{
    const auto& [c, edge] = GetParam();
    const uint32_t typed = EdgeValue(c.limit, edge);
    const bool inside = edge == 0 || edge == 1;
    SetupDialog dialog(host, nullptr);
    dialog.show();
    Edit(dialog, c.control)->setText(QString::number(typed));
    Button(dialog, ControlRole::Ok)->click();
    EXPECT_EQ(c.field(host.settings), inside ? typed : c.limit.fallback);
    EXPECT_EQ(host.prompt.Boxes().size(), inside ? 0u : 1u);
    EXPECT_EQ(dialog.isVisible(), !inside);
}

TEST_F(SetupDialogTest, CamUrlPassesAtItsShortestAndLongestLengthsOnly)
{
    for (size_t length : {limits::kCamUrlMinLength - 1, limits::kCamUrlMinLength, limits::kCamUrlMaxLength,
                          limits::kCamUrlMaxLength + 1}) {
        // A fresh host for each length keeps the count of boxes and the stored path from carrying
        // over between lengths.
        FakeDialogHost fresh;
        SetupDialog dialog(fresh, nullptr);
        dialog.show();
        const std::string url(length, 'v');
        Edit(dialog, ControlRole::CamUrl)->setText(QString::fromStdString(url));
        Button(dialog, ControlRole::Ok)->click();
        const bool inside = length >= limits::kCamUrlMinLength && length <= limits::kCamUrlMaxLength;
        EXPECT_EQ(fresh.settings.camUrl, inside ? url : std::string(limits::kDefaultCamUrl)) << length;
        EXPECT_EQ(fresh.prompt.Boxes().size(), inside ? 0u : 1u) << length;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SetupLimitTest,
    testing::Combine(testing::Values(DialogLimitCase{"JpegQuality", ControlRole::JpegQuality, limits::kJpegQuality,
                                                     [](const Settings& s) { return s.jpegQuality; }},
                                     DialogLimitCase{"MaxClients", ControlRole::MaxClients, limits::kMaxClients,
                                                     [](const Settings& s) { return s.maxClients; }},
                                     DialogLimitCase{"Port", ControlRole::Port, limits::kEnteredPort,
                                                     [](const Settings& s) { return s.port; }}),
                     testing::Values(-1, 0, 1, 2)),
    [](const testing::TestParamInfo<std::tuple<DialogLimitCase, int>>& param) {
        // Test names join the limit's name and the edge's word, for example JpegQualityBelowLow.
        return std::string(std::get<0>(param.param).name) + EdgeName(std::get<1>(param.param));
    });

TEST_F(SetupDialogTest, ThreeFailuresGiveThreeBoxesInOrderAndKeepTheDialogOpen)
{
    SetupDialog dialog(host, nullptr);
    // Quality 0 and clients 99 fail, the empty path fails, and the port passes. The boxes must
    // come in the order the checks run: quality, clients, then path.
    ExecWithSteps(dialog, [this](QDialog& open) {
        Edit(open, ControlRole::JpegQuality)->setText("0");
        Edit(open, ControlRole::MaxClients)->setText("99");
        Edit(open, ControlRole::CamUrl)->setText("");
        Edit(open, ControlRole::Port)->setText("8080");
        Button(open, ControlRole::Ok)->click();

        EXPECT_TRUE(open.isVisible());
        EXPECT_EQ(Edit(open, ControlRole::JpegQuality)->text(), "0");
        EXPECT_EQ(Edit(open, ControlRole::MaxClients)->text(), "99");
        EXPECT_EQ(Edit(open, ControlRole::CamUrl)->text(), "");
        const auto texts = host.prompt.Texts();
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_EQ(texts[0], kQualityText);
        EXPECT_EQ(texts[1], kClientsText);
        EXPECT_NE(texts[2].find("64"), std::string::npos);
        Button(open, ControlRole::Cancel)->click();
    });
    // The failed attempt's values stay: the replacements and the port that passed.
    EXPECT_EQ(host.settings.jpegQuality, 35u);
    EXPECT_EQ(host.settings.maxClients, 5u);
    EXPECT_EQ(host.settings.camUrl, "/video");
    EXPECT_EQ(host.settings.port, 8080u);
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(SetupDialogTest, FailedAttemptThenCancelLeavesItsValuesForTheNextOpening)
{
    {
        SetupDialog dialog(host, nullptr);
        dialog.show();
        Edit(dialog, ControlRole::JpegQuality)->setText("101");
        Edit(dialog, ControlRole::Port)->setText("9000");
        Button(dialog, ControlRole::Ok)->click();
        ASSERT_TRUE(dialog.isVisible());
        // The edits still hold the failing texts, so the second click shows a second identical
        // quality box.
        Button(dialog, ControlRole::Ok)->click(); // the same texts fail the same way
        EXPECT_EQ(host.prompt.Texts(), (std::vector<std::string>{kQualityText, kQualityText}));
        Button(dialog, ControlRole::Cancel)->click();
    }
    EXPECT_TRUE(host.calls.empty());
    // A new dialog reads the host's settings. It shows the replacement value 35 left by the failed
    // attempt, and the port 9000 that passed.
    SetupDialog reopened(host, nullptr);
    EXPECT_EQ(Edit(reopened, ControlRole::JpegQuality)->text(), "35");
    EXPECT_EQ(Edit(reopened, ControlRole::Port)->text(), "9000");
}

} // namespace
} // namespace brightowl::test
