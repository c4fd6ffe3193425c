/*
 * Turns a QLabel into a clickable web link whose behaviour rests on a few flags. Attach must run
 * first: it makes the normal and underlined fonts and enables mouse tracking, and several setters
 * touch the widget only once attached_ is set. A mouse move sets hovering_ and pointerOver_, the
 * leave event clears them, and a left press released inside the label calls Click. Click goes
 * through OpenUrl, which tries the desktop and then the registered HTML program via
 * FallbackCommandLine, and a failure becomes a code that ReportOpenError shows through the Prompt
 * or a Qt box.
 */
#include "dialogs/HyperlinkLabel.h"

#include "common/DesktopOpener.h"
#include "common/Prompt.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QMouseEvent>

#include <array>
#include <cstdio>

namespace brightowl {
namespace {

// The codes of the error texts below that the label reports: a command line the fallback refuses
// to run counts as lack of room for it.
constexpr int32_t kNotFound = 2;
constexpr int32_t kCommandTooLong = 8;
constexpr int32_t kNoProgram = 31;

struct OpenError
{
    int32_t code;
    const char* text;
};

// The message per code; OpenErrorText looks a code up here and builds a text holding the number
// itself for a code not listed.
constexpr std::array kOpenErrors = {
    OpenError{0, "The operating system is out\nof memory or resources."},
    OpenError{2, "The specified file was not found."},
    OpenError{3, "The specified path was not found."},
    OpenError{5, "The operating system denied\naccess to the specified file."},
    OpenError{8, "There was not enough memory to complete the operation."},
    OpenError{11, "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."},
    OpenError{26, "A sharing violation occurred. "},
    OpenError{27, "The filename association is\nincomplete or invalid."},
    OpenError{28, "The DDE transaction could not\nbe completed because the request timed out."},
    OpenError{29, "The DDE transaction failed."},
    OpenError{30, "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed."},
    OpenError{31, "There is no application associated\nwith the given filename extension."},
    OpenError{32, "The specified dynamic-link library was not found."},
};

// Where a registered command takes its address: the registered "%1" and the desktop entry
// field codes for URLs and files.
constexpr std::array<std::string_view, 5> kPlaceholders = {"%1", "%u", "%U", "%f", "%F"};

// The earliest position of any placeholder, searched with or without surrounding double quotes;
// npos when none occurs. Example: in browser --new "%u" %1 the quoted search finds "%u" at 14.
std::size_t FindFirstPlaceholder(const std::string& command, bool quoted)
{
    std::size_t first = std::string::npos;
    for (std::string_view placeholder : kPlaceholders) {
        std::string needle;
        if (quoted)
            needle.push_back('"');
        needle.append(placeholder);
        if (quoted)
            needle.push_back('"');
        // npos is the largest size_t, so std::min keeps a real match over a miss.
        first = std::min(first, command.find(needle));
    }
    return first;
}

// Maps an opener result onto the table's codes; nothing for success.
std::optional<int32_t> ErrorCode(OpenResult result)
{
    switch (result) {
    case OpenResult::Opened:
        return std::nullopt;
    case OpenResult::NotFound:
        return kNotFound;
    case OpenResult::NoProgram:
        return kNoProgram;
    }
    // Reached only with a value outside the three enumerators, which is reported as no associated
    // program.
    return kNoProgram;
}

} // namespace

HyperlinkLabel::HyperlinkLabel(DesktopOpener& opener, QWidget* parent) : QLabel(parent), opener_(opener) {}

HyperlinkLabel::~HyperlinkLabel() = default;

void HyperlinkLabel::Attach()
{
    if (attached_)
        return;
    attached_ = true;
    // When both are set neither changes; when one is empty it takes the other's value.
    if (url_.empty())
        url_ = text().toStdString();
    if (text().isEmpty())
        setText(QString::fromStdString(url_));
    // Both fonts start from the label's current font, so a font set before attaching carries into
    // the link; the hover handlers and SetUnderlineMode switch between them.
    normalFont_ = font();
    underlinedFont_ = font();
    underlinedFont_.setUnderline(true);
    setWordWrap(false);
    // Mouse tracking makes Qt deliver moves without a pressed button, which is what starts the
    // hover state.
    setMouseTracking(true);
    if (fitToText_)
        FitToText();
    LoadHandCursor();
    // If no other mode was set before attaching, this returns at once; otherwise it puts the mode
    // back to OnHover with the normal font.
    SetUnderlineMode(UnderlineMode::OnHover);
    setToolTip(QString::fromStdString(url_));
    UpdateColour();
}

bool HyperlinkLabel::IsAttached() const
{
    return attached_;
}

void HyperlinkLabel::SetUrl(const std::string& url)
{
    url_ = url;
    if (attached_)
        setToolTip(QString::fromStdString(url_));
}

const std::string& HyperlinkLabel::Url() const
{
    return url_;
}

void HyperlinkLabel::SetVisited(bool visited)
{
    visited_ = visited;
    if (attached_)
        UpdateColour();
}

bool HyperlinkLabel::Visited() const
{
    return visited_;
}

bool HyperlinkLabel::Hovering() const
{
    return hovering_;
}

void HyperlinkLabel::SetUnderlineMode(UnderlineMode mode)
{
    if (mode == underlineMode_)
        return;
    // Before attaching only the mode is stored, since the fonts are not made yet.
    if (attached_) {
        setFont(mode == UnderlineMode::Always ? underlinedFont_ : normalFont_);
        update();
    }
    underlineMode_ = mode;
}

HyperlinkLabel::UnderlineMode HyperlinkLabel::Underline() const
{
    return underlineMode_;
}

void HyperlinkLabel::SetFitToText(bool fit)
{
    fitToText_ = fit;
}

void HyperlinkLabel::FitToText()
{
    if (!attached_ || !fitToText_)
        return;
    const QRect window = geometry();
    const QSize client = contentsRect().size();
    const QFontMetrics metrics(underlinedFont_);
    // The needed size is the underlined text's advance and line height plus the frame around the
    // contents: a 100 by 20 label with a 96 by 16 contents rectangle and text 60 pixels wide needs
    // 64 by the line height plus 4.
    const int neededWidth = metrics.horizontalAdvance(text()) + (window.width() - client.width());
    const int neededHeight = metrics.height() + (window.height() - client.height());

    // Edges as exclusive coordinates; the divisions truncate toward zero, so a label narrower than its
    // text grows on both sides.
    int left = window.x();
    int top = window.y();
    int right = left + window.width();
    int bottom = top + window.height();
    if (alignment() & Qt::AlignVCenter) {
        // Half the difference moves each edge: height 30 needing 20 gives shift 5, so top moves
        // down 5 and bottom up 5.
        const int shift = (window.height() - neededHeight) / 2;
        top += shift;
        bottom -= shift;
    } else {
        bottom = top + neededHeight;
    }
    if (alignment() & Qt::AlignHCenter) {
        const int shift = (window.width() - neededWidth) / 2;
        left += shift;
        right -= shift;
    } else if (alignment() & Qt::AlignRight) {
        left = right - neededWidth;
    } else {
        right = left + neededWidth;
    }
    setGeometry(left, top, right - left, bottom - top);
}

void HyperlinkLabel::LoadHandCursor()
{
    // hasCursor_ makes repeated calls set the cursor once.
    if (hasCursor_)
        return;
    setCursor(Qt::PointingHandCursor);
    hasCursor_ = true;
}

QColor HyperlinkLabel::TextColour() const
{
    // The hover colour wins over both the visited and the plain link colour.
    if (hovering_)
        return kHoverColour;
    return visited_ ? kVisitedColour : kLinkColour;
}

void HyperlinkLabel::SetPrompt(Prompt* prompt)
{
    prompt_ = prompt;
}

std::optional<int32_t> HyperlinkLabel::OpenUrl(const std::string& url)
{
    const OpenResult result = opener_.OpenAddress(url);
    if (result == OpenResult::Opened)
        return std::nullopt;
    // The fallback runs only after the desktop fails; with no registered HTML program the
    // desktop's own result is reported.
    const std::optional<std::string> command = opener_.HtmlHandlerCommand();
    if (!command)
        return ErrorCode(result);
    const std::optional<std::string> commandLine = FallbackCommandLine(*command, url);
    // A command line longer than kMaxCommandLine is reported as kCommandTooLong and not run.
    if (!commandLine)
        return kCommandTooLong;
    return ErrorCode(opener_.RunDetached(*commandLine));
}

void HyperlinkLabel::ReportOpenError(int32_t code)
{
    const std::string message = OpenErrorText(code);
    // With a Prompt the caption is empty, which the Prompt shows as the application's name;
    // without one a modal Qt box over the label's window shows the same text.
    if (prompt_ != nullptr) {
        prompt_->Message("", message, PromptIcon::Warning);
        return;
    }
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), QString::fromStdString(message),
                    QMessageBox::Ok, window());
    box.exec();
}

std::string HyperlinkLabel::OpenErrorText(int32_t code)
{
    std::string message = "Unable to open hyperlink:\n\n";
    for (const OpenError& error : kOpenErrors)
        if (error.code == code)
            return message + error.text;
    // The longest text, with -2147483648, has 37 characters plus the terminating zero, so 48 bytes
    // hold any int.
    std::array<char, 48> unknown{};
    std::snprintf(unknown.data(), unknown.size(), "Unknown Error (%d) occurred.", code);
    return message + unknown.data();
}

std::optional<std::string> HyperlinkLabel::FallbackCommandLine(const std::string& command, const std::string& url)
{
    std::size_t cut = FindFirstPlaceholder(command, true);
    if (cut == std::string::npos)
        cut = FindFirstPlaceholder(command, false);
    std::string line = command.substr(0, cut);
    line += ' ';
    line += url;
    if (line.size() > kMaxCommandLine)
        return std::nullopt;
    return line;
}

void HyperlinkLabel::mouseMoveEvent(QMouseEvent* event)
{
    // Only the first move after entering changes font and colour; later moves go straight to
    // QLabel.
    if (!hovering_) {
        hovering_ = true;
        if (underlineMode_ == UnderlineMode::OnHover)
            setFont(underlinedFont_);
        UpdateColour();
        pointerOver_ = true;
    }
    QLabel::mouseMoveEvent(event);
}

void HyperlinkLabel::mousePressEvent(QMouseEvent* event)
{
    // Any other button clears pressed_, so a right press cannot end in a click.
    pressed_ = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void HyperlinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // Press and release must both be left-button and the release inside the label, so dragging off
    // before releasing opens nothing.
    const bool clicked = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    QLabel::mouseReleaseEvent(event);
    if (clicked && attached_)
        Click();
}

// Qt tells the label when the pointer leaves it, so nothing polls the pointer's position.
void HyperlinkLabel::leaveEvent(QEvent* event)
{
    // pointerOver_ decides rather than hovering_, because Click clears hovering_ while the
    // underline must still go when the pointer leaves.
    if (pointerOver_) {
        pointerOver_ = false;
        hovering_ = false;
        if (underlineMode_ != UnderlineMode::Always)
            setFont(normalFont_);
        UpdateColour();
    }
    QLabel::leaveEvent(event);
}

void HyperlinkLabel::Click()
{
    // The font stays as it is until the pointer leaves; the colour follows the outcome.
    hovering_ = false;
    const std::optional<int32_t> error = OpenUrl(url_);
    // A failed open clears visited_, so an earlier visit's colour is lost and the plain link
    // colour shows before the beep and the message.
    visited_ = !error;
    if (visited_) {
        SetVisited(true);
        return;
    }
    UpdateColour();
    QApplication::beep();
    ReportOpenError(*error);
}

void HyperlinkLabel::UpdateColour()
{
    // The text is drawn in the palette's WindowText role, so the colour changes by replacing that
    // entry in a copy of the palette.
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, TextColour());
    setPalette(colours);
    update();
}

} // namespace brightowl
