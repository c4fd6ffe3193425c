#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace brightowl {

class DesktopOpener;
class Prompt;

// A dialog's static text made into a web link: link colours, underline while hovered, the address as
// tooltip, a hand cursor, and a click that opens the address. A dialog creates it in place of its
// link label and attaches it once the dialog's controls exist. Owns its fonts; user-interface thread
// only.
class HyperlinkLabel : public QLabel
{
    Q_OBJECT

public:
    enum class UnderlineMode : int32_t
    {
        Never = 0,
        Always = 1,
        OnHover = -1
    };

    static constexpr QColor kLinkColour{0, 0, 238};
    static constexpr QColor kVisitedColour{85, 26, 139};
    static constexpr QColor kHoverColour{255, 0, 0};
    // Longest command line the fallback runs; a longer one is refused.
    static constexpr std::size_t kMaxCommandLine = 520;

    // Opens its address with opener, which must outlive the label.
    explicit HyperlinkLabel(DesktopOpener& opener, QWidget* parent = nullptr);
    ~HyperlinkLabel() override;

    // Attachment: takes the URL from the text or the text from the URL, makes the fonts, fits the
    // control to its text, sets the cursor and the tooltip. Runs once; later calls do nothing.
    void Attach();
    bool IsAttached() const;

    void SetUrl(const std::string& url);
    const std::string& Url() const;
    void SetVisited(bool visited);
    bool Visited() const;
    bool Hovering() const;
    void SetUnderlineMode(UnderlineMode mode);
    UnderlineMode Underline() const;
    void SetFitToText(bool fit);
    void FitToText();
    void LoadHandCursor();
    // The colour the text is drawn in now.
    QColor TextColour() const;

    // Opens the address with the desktop, else with the default program for HTML files: nothing
    // when it opened, else the code of the error to report.
    std::optional<int32_t> OpenUrl(const std::string& url);
    void ReportOpenError(int32_t code);

    // The message box the label reports with; a Qt message box when none is given.
    void SetPrompt(Prompt* prompt);

    // The message for an open error code.
    static std::string OpenErrorText(int32_t code);
    // The fallback command line: the registered command cut at its placeholder, a blank and the
    // address; nothing when it would be longer than kMaxCommandLine.
    static std::optional<std::string> FallbackCommandLine(const std::string& command, const std::string& url);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void Click();
    void UpdateColour();

    bool hovering_ = false;
    bool visited_ = false;
    UnderlineMode underlineMode_ = UnderlineMode::OnHover;
    bool fitToText_ = true;
    bool attached_ = false;
    bool pressed_ = false;
    std::string url_;
    QFont underlinedFont_;
    QFont normalFont_;
    bool hasCursor_ = false;
    // The pointer moved over the label and has not left it yet; unlike hovering_, a click does not
    // clear it, so the underline stays until the pointer leaves.
    bool pointerOver_ = false;
    DesktopOpener& opener_;
    Prompt* prompt_ = nullptr;
};

} // namespace brightowl
