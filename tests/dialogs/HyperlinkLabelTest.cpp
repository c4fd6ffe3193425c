/*
 * Tests HyperlinkLabel, which opens its address through a DesktopOpener and reports failures
 * through a Prompt; both are fakes here. The fixture parents the label to a window, gives it text,
 * calls Attach and shows the window. Attach takes the URL from the text, or the text from an
 * earlier SetUrl. Mouse events are sent straight to the label, or through the window when Qt must
 * work out enter and leave itself. Parameterised suites cover the fallback to the HTML handler
 * command, fitting the label to its text, the error texts and the fallback command line.
 */
#include "dialogs/HyperlinkLabel.h"

#include "tests/dialogs/FakeDesktopOpener.h"
#include "tests/support/RecordingPrompt.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace brightowl::test {
namespace {

constexpr char kUrl[] = "http://www.quillmoor.example/brightowl/";

void SendMouse(QWidget& widget, QEvent::Type type, Qt::MouseButton button = Qt::NoButton)
{
    // Events land at (2, 2) in the widget. Because they are sent straight to it, they bypass Qt's
    // own enter and leave tracking.
    const QPointF local(2, 2);
    QMouseEvent event(type, local, widget.mapToGlobal(local), button,
                      type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::MouseButtons(Qt::NoButton),
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

void Click(QWidget& widget)
{
    SendMouse(widget, QEvent::MouseButtonPress, Qt::LeftButton);
    SendMouse(widget, QEvent::MouseButtonRelease, Qt::LeftButton);
}

class HyperlinkLabelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        parent.setGeometry(100, 100, 400, 200);
        // The label belongs to parent, which deletes it.
        label = new HyperlinkLabel(opener, &parent);
        label->setGeometry(10, 10, 300, 20);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->SetPrompt(&prompt);
    }

    void Attach(const QString& text)
    {
        label->setText(text);
        // The text is set before Attach, which reads it.
        label->Attach();
        parent.show();
    }

    QWidget parent;
    HyperlinkLabel* label = nullptr;
    FakeDesktopOpener opener;
    RecordingPrompt prompt;
};

TEST_F(HyperlinkLabelTest, TakesItsUrlFromItsText)
{
    Attach(kUrl);
    EXPECT_TRUE(label->IsAttached());
    EXPECT_EQ(label->Url(), kUrl);
    EXPECT_EQ(label->toolTip(), kUrl);
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
    Click(*label);
    // A click opens the address through the desktop, exactly once.
    EXPECT_EQ(opener.opened, (std::vector<std::string>{kUrl}));
}

TEST_F(HyperlinkLabelTest, TakesItsTextFromAUrlSetBeforeAttachment)
{
    label->SetUrl("http://example.org/");
    // With empty text, Attach takes the text from the earlier SetUrl.
    Attach("");
    EXPECT_EQ(label->text(), "http://example.org/");
    EXPECT_EQ(label->toolTip(), "http://example.org/");
}

TEST_F(HyperlinkLabelTest, ColoursFollowHoverAndVisited)
{
    Attach(kUrl);
    EXPECT_EQ(label->TextColour(), HyperlinkLabel::kLinkColour);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), HyperlinkLabel::kLinkColour);
    // Before any hover, the link colour shows without an underline.
    EXPECT_FALSE(label->font().underline());

    SendMouse(*label, QEvent::MouseMove);
    EXPECT_TRUE(label->Hovering());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), HyperlinkLabel::kHoverColour);
    EXPECT_TRUE(label->font().underline());

    // A successful click shows the visited colour at once, though the pointer is still over it;
    // the next movement shows the hover colour again.
    Click(*label);
    EXPECT_TRUE(label->Visited());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), HyperlinkLabel::kVisitedColour);
    SendMouse(*label, QEvent::MouseMove);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), HyperlinkLabel::kHoverColour);
}

// Moves the pointer across the label's window as the window system reports it, so that Qt itself
// works out which widget the pointer entered and which it left.
void MovePointer(QWidget& window, QPoint local)
{
    QMouseEvent move(QEvent::MouseMove, local, window.mapToGlobal(local), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window.windowHandle(), &move);
}

TEST_F(HyperlinkLabelTest, HoverEndsWhenThePointerLeaves)
{
    Attach(kUrl);
    ASSERT_NE(parent.windowHandle(), nullptr);
    // (350, 150) lies inside the 400 by 200 window but outside the label's box at (10, 10), 300 by
    // 20, so the pointer starts off the label.
    MovePointer(parent, QPoint(350, 150));
    MovePointer(parent, label->geometry().center());
    ASSERT_TRUE(label->Hovering());
    EXPECT_TRUE(label->font().underline());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), HyperlinkLabel::kHoverColour);

    // Moving back off the label makes Qt send the label a Leave.
    MovePointer(parent, QPoint(350, 150));
    EXPECT_FALSE(label->Hovering());
    EXPECT_FALSE(label->font().underline());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), HyperlinkLabel::kLinkColour);
}

// After a click the underline stays until the pointer leaves; leaving ends it and keeps the
// colour the click gave. A label that was never hovered keeps its font.
TEST_F(HyperlinkLabelTest, LeavingAfterAClickEndsTheUnderline)
{
    Attach(kUrl);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(label, &leave);
    EXPECT_FALSE(label->font().underline());
    EXPECT_EQ(label->font(), parent.font());

    SendMouse(*label, QEvent::MouseMove);
    Click(*label);
    EXPECT_FALSE(label->Hovering());
    EXPECT_TRUE(label->font().underline());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), HyperlinkLabel::kVisitedColour);

    QApplication::sendEvent(label, &leave);
    EXPECT_FALSE(label->font().underline());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), HyperlinkLabel::kVisitedColour);
}

TEST_F(HyperlinkLabelTest, UnderlineModes)
{
    Attach(kUrl);
    // Always underlines at once, without any hover.
    label->SetUnderlineMode(HyperlinkLabel::UnderlineMode::Always);
    EXPECT_TRUE(label->font().underline());
    label->SetUnderlineMode(HyperlinkLabel::UnderlineMode::Never);
    // Under Never, hovering still registers but no underline shows.
    SendMouse(*label, QEvent::MouseMove);
    EXPECT_TRUE(label->Hovering());
    EXPECT_FALSE(label->font().underline());
}

TEST_F(HyperlinkLabelTest, AFailedOpenBeepsReportsAndStaysUnvisited)
{
    opener.addressResult = OpenResult::NoProgram;
    Attach(kUrl);
    // The label is marked visited first, so the test sees the failed open clear it.
    label->SetVisited(true);
    Click(*label);
    EXPECT_FALSE(label->Visited());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), HyperlinkLabel::kLinkColour);
    const auto boxes = prompt.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, ""); // the application's name
    EXPECT_EQ(boxes[0].icon, PromptIcon::Warning);
    // This is the text OpenErrorText gives for code 31, the code the fallback cases report for
    // NoProgram without a handler.
    EXPECT_EQ(boxes[0].text,
              "Unable to open hyperlink:\n\nThere is no application associated\nwith the given filename extension.");
}

TEST_F(HyperlinkLabelTest, AnOpenedAddressIsVisited)
{
    opener.addressResult = OpenResult::Opened;
    Attach(kUrl);
    Click(*label);
    EXPECT_TRUE(label->Visited());
    EXPECT_TRUE(prompt.Boxes().empty());
    // A successful desktop open never asks for the HTML handler.
    EXPECT_EQ(opener.handlerQueries, 0);
}

// What the desktop and the HTML program's fallback answer, and the error code the label reports.
struct OpenCase
{
    std::string name;
    OpenResult desktop;
    std::optional<std::string> handler;
    OpenResult run;
    // nullopt means the open succeeded; runs lists the command lines that were started.
    std::optional<int32_t> error;
    std::vector<std::string> runs;
};

void PrintTo(const OpenCase& c, std::ostream* out)
{
    *out << c.name;
}

// Reuses the fixture, so each case gets a fresh label attached to kUrl.
class OpenUrlTest : public HyperlinkLabelTest, public testing::WithParamInterface<OpenCase>
{
};

TEST_P(OpenUrlTest, FallsBackToTheHtmlProgramAndReportsTheLastFailure)
{
    const OpenCase& c = GetParam();
    opener.addressResult = c.desktop;
    opener.handler = c.handler;
    opener.runResult = c.run;
    Attach(kUrl);
    // OpenUrl returns nullopt on success and an error code otherwise. In every case the desktop is
    // tried first, and exactly once.
    EXPECT_EQ(label->OpenUrl(kUrl), c.error);
    EXPECT_EQ(opener.opened, (std::vector<std::string>{kUrl}));
    EXPECT_EQ(opener.run, c.runs);
}

// Two spaces: FallbackCommandLine keeps the space before the placeholder and adds another before
// the address.
const std::string kFallback = std::string("firefox-esr  ") + kUrl;

// The last failing step decides the code. A handler that fails to start reports its own result;
// with no handler, the desktop's result is reported. A handler command that ends up too long is
// refused before anything runs.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, OpenUrlTest,
    testing::Values(
        OpenCase{"DesktopOpens", OpenResult::Opened, "firefox-esr %u", OpenResult::Opened, {}, {}},
        OpenCase{"HtmlProgramOpens", OpenResult::NoProgram, "firefox-esr %u", OpenResult::Opened, {}, {kFallback}},
        OpenCase{"HtmlProgramNotFound", OpenResult::NoProgram, "firefox-esr %u", OpenResult::NotFound, 2, {kFallback}},
        OpenCase{"NoHtmlProgramNothingOpensIt", OpenResult::NoProgram, {}, OpenResult::Opened, 31, {}},
        OpenCase{"NoHtmlProgramNotFound", OpenResult::NotFound, {}, OpenResult::Opened, 2, {}},
        // Refused, not cut.
        OpenCase{"CommandLineTooLong", OpenResult::NoProgram, std::string(600, 'x'), OpenResult::Opened, 8, {}}),
    [](const testing::TestParamInfo<OpenCase>& param) { return param.param.name; });

struct FitCase
{
    std::string name;
    Qt::Alignment alignment;
    QRect before;
};

void PrintTo(const FitCase& c, std::ostream* out)
{
    *out << c.name;
}

class FitToTextTest : public HyperlinkLabelTest, public testing::WithParamInterface<FitCase>
{
};

TEST_P(FitToTextTest, SizesTheLabelToItsTextKeepingTheAlignedEdge)
{
    const FitCase& c = GetParam();
    label->setGeometry(c.before);
    label->setAlignment(c.alignment);
    Attach("Link");
    QFont underlined = label->font();
    underlined.setUnderline(true);
    const QFontMetrics metrics(underlined);
    const int width = metrics.horizontalAdvance("Link");
    const int height = metrics.height();
    const QRect after = label->geometry();
    // A centred label keeps its centre only if its width changes by an even amount, so an odd
    // change moves the width one pixel back toward the old width. For example, 300 with a 25-pixel
    // text gives 26, and 4 with 25 gives 24, since -21 % 2 is -1.
    EXPECT_EQ(after.width(), width + (c.before.width() - width) % 2 * (c.alignment & Qt::AlignHCenter ? 1 : 0));
    if (c.alignment & Qt::AlignHCenter)
        EXPECT_EQ(after.left() + after.right(), c.before.left() + c.before.right());
    else if (c.alignment & Qt::AlignRight)
        EXPECT_EQ(after.right(), c.before.right());
    else
        EXPECT_EQ(after.left(), c.before.left());
    if (c.alignment & Qt::AlignVCenter) {
        // Vertical centring gives the height one pixel of slack, but top plus bottom must stay
        // exactly the same.
        EXPECT_LE(std::abs(after.height() - height), 1);
        EXPECT_LE(std::abs((after.top() + after.bottom()) - (c.before.top() + c.before.bottom())), 0);
    } else {
        EXPECT_EQ(after.top(), c.before.top());
        EXPECT_EQ(after.height(), height);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Alignments, FitToTextTest,
    testing::Values(FitCase{"LeftShrinks", Qt::AlignLeft | Qt::AlignTop, QRect(10, 10, 300, 40)},
                    FitCase{"LeftGrows", Qt::AlignLeft | Qt::AlignTop, QRect(10, 10, 4, 4)},
                    FitCase{"CentredShrinks", Qt::AlignHCenter | Qt::AlignTop, QRect(10, 10, 300, 40)},
                    FitCase{"CentredGrows", Qt::AlignHCenter | Qt::AlignTop, QRect(150, 10, 4, 4)},
                    FitCase{"RightShrinks", Qt::AlignRight | Qt::AlignTop, QRect(10, 10, 300, 40)},
                    FitCase{"VerticallyCentred", Qt::AlignLeft | Qt::AlignVCenter, QRect(10, 10, 300, 60)}),
    [](const testing::TestParamInfo<FitCase>& param) { return param.param.name; });

struct ErrorCase
{
    std::string name;
    int32_t code;
    std::string text;
};

void PrintTo(const ErrorCase& c, std::ostream* out)
{
    *out << c.name << " (" << c.code << ")";
}

class OpenErrorTextTest : public testing::TestWithParam<ErrorCase>
{
};

TEST_P(OpenErrorTextTest, NamesTheCode)
{
    EXPECT_EQ(HyperlinkLabel::OpenErrorText(GetParam().code), "Unable to open hyperlink:\n\n" + GetParam().text);
}

// Known codes have their own text. Every other code, negative or between the known ones, gets the
// Unknown Error form with its number.
INSTANTIATE_TEST_SUITE_P(
    Codes, OpenErrorTextTest,
    testing::Values(ErrorCase{"OutOfResources", 0, "The operating system is out\nof memory or resources."},
                    ErrorCase{"FileNotFound", 2, "The specified file was not found."},
                    ErrorCase{"AccessDenied", 5, "The operating system denied\naccess to the specified file."},
                    ErrorCase{"SharingViolation", 26, "A sharing violation occurred. "},
                    ErrorCase{"DdeBusy", 30,
                              "The DDE transaction could not\nbe completed because other DDE transactions\nwere "
                              "being processed."},
                    ErrorCase{"NoAssociation", 31,
                              "There is no application associated\nwith the given filename extension."},
                    ErrorCase{"LibraryNotFound", 32, "The specified dynamic-link library was not found."},
                    ErrorCase{"One", 1, "Unknown Error (1) occurred."},
                    ErrorCase{"Four", 4, "Unknown Error (4) occurred."},
                    ErrorCase{"TwentyFive", 25, "Unknown Error (25) occurred."},
                    ErrorCase{"Negative", -7, "Unknown Error (-7) occurred."}),
    [](const testing::TestParamInfo<ErrorCase>& param) { return param.param.name; });

struct CommandCase
{
    std::string name;
    std::string command;
    std::string url;
    std::optional<std::string> line;
};

void PrintTo(const CommandCase& c, std::ostream* out)
{
    *out << c.name << ": " << c.command.substr(0, 60) << (c.command.size() > 60 ? "..." : "");
}

class FallbackCommandLineTest : public testing::TestWithParam<CommandCase>
{
};

TEST_P(FallbackCommandLineTest, CutsAtThePlaceholderAndAppendsTheAddress)
{
    // A nullopt result means the command line was refused.
    EXPECT_EQ(HyperlinkLabel::FallbackCommandLine(GetParam().command, GetParam().url), GetParam().line);
}

// This address is 17 characters long. So 502 b's plus a space and the address make exactly 520
// characters, which passes, while 503 make 521, which is refused.
const std::string kAddress = "http://a.example/";

// The first placeholder is cut away together with any quotes around it, the space before it is
// kept, and a space plus the address is appended. A quoted %1 wins over an earlier bare %u, as
// QuotedBeforeBare shows. With no placeholder, the address goes after the whole command.
INSTANTIATE_TEST_SUITE_P(
    Commands, FallbackCommandLineTest,
    testing::Values(CommandCase{"OptionsThenQuotedPlaceholder", "\"/opt/web browser/run\" -nohome \"%1\"", kAddress,
                                "\"/opt/web browser/run\" -nohome  " + kAddress},
                    CommandCase{"BarePlaceholder", "browser %1 -new", kAddress, "browser  " + kAddress},
                    CommandCase{"NoPlaceholder", "browser -new", kAddress, "browser -new " + kAddress},
                    CommandCase{"DesktopUrl", "firefox-esr %u", kAddress, "firefox-esr  " + kAddress},
                    CommandCase{"DesktopUrls", "/usr/bin/chromium %U", kAddress, "/usr/bin/chromium  " + kAddress},
                    CommandCase{"DesktopFiles", "viewer --open %F", kAddress, "viewer --open  " + kAddress},
                    CommandCase{"QuotedDesktopFile", "viewer \"%f\"", kAddress, "viewer  " + kAddress},
                    CommandCase{"QuotedBeforeBare", "browser %u \"%1\"", kAddress, "browser %u  " + kAddress},
                    CommandCase{"Exactly520", std::string(520 - 1 - kAddress.size(), 'b'), kAddress,
                                std::string(520 - 1 - kAddress.size(), 'b') + " " + kAddress},
                    CommandCase{"Over520Refused", std::string(520 - kAddress.size(), 'b'), kAddress, std::nullopt}),
    [](const testing::TestParamInfo<CommandCase>& param) { return param.param.name; });

} // namespace
} // namespace brightowl::test
