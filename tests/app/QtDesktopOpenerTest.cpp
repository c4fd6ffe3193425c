/*
 * Checks how QtDesktopOpener turns file names, addresses and command lines into OpenResult values.
 * The opener is built with a function that records each URL it is handed and answers
 * desktopAnswer_, so each test sees both what was handed over and how the answer was mapped. The
 * first fixture moves the current directory into a temporary folder, because file names are looked
 * up from there. The second fixture points the four XDG variables at a temporary tree and restores
 * them afterwards, so HtmlHandlerCommand reads only the mimeapps.list and .desktop files a test
 * writes.
 */
#include "app/QtDesktopOpener.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace brightowl {
namespace {

// Works in a temporary current directory, with the desktop's URL hand-over recorded.
class QtDesktopOpenerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Kept so TearDown can return to it; otherwise later tests would run inside a folder that
        // QTemporaryDir has already deleted.
        saved_ = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(folder_.path()));
    }
    void TearDown() override { QDir::setCurrent(saved_); }

    // opened_ and desktopAnswer_ are declared before opener_, so both exist by the time the
    // lambda, which captures this, can be called.
    std::vector<QUrl> opened_;
    bool desktopAnswer_ = true;
    QtDesktopOpener opener_{[this](const QUrl& url) {
        opened_.push_back(url);
        return desktopAnswer_;
    }};
    QTemporaryDir folder_;
    QString saved_;
};

TEST_F(QtDesktopOpenerTest, MissingFileIsNotFoundAndOpensNothing)
{
    // A missing file gives NotFound before the desktop function is reached, which is why opened_
    // stays empty.
    EXPECT_EQ(opener_.OpenFile("Brightowl.log"), OpenResult::NotFound);
    EXPECT_TRUE(opened_.empty());
}

TEST_F(QtDesktopOpenerTest, ExistingFileIsOpenedAsALocalFileUrlFromTheCurrentDirectory)
{
    QFile file("readme.pdf");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(opener_.OpenFile("readme.pdf"), OpenResult::Opened);
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_TRUE(opened_[0].isLocalFile());
    // The relative name is resolved against the current directory into an absolute local-file URL:
    // "readme.pdf" becomes the temporary folder's path plus "/readme.pdf".
    EXPECT_EQ(opened_[0].toLocalFile(), QDir(folder_.path()).absoluteFilePath("readme.pdf"));
}

TEST_F(QtDesktopOpenerTest, DesktopRefusalOfAFileIsNoProgram)
{
    QFile file("Brightowl.log");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    desktopAnswer_ = false;
    // The file exists, so the desktop is asked; its false answer becomes NoProgram, not NotFound.
    EXPECT_EQ(opener_.OpenFile("Brightowl.log"), OpenResult::NoProgram);
}

TEST_F(QtDesktopOpenerTest, AddressesGoToTheDesktopAsTheyAre)
{
    // The address goes through unchanged, and the desktop's answer decides the result in the same
    // way as for a file.
    EXPECT_EQ(opener_.OpenAddress("http://www.quillmoor.example/brightowl/"), OpenResult::Opened);
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0], QUrl("http://www.quillmoor.example/brightowl/"));
    desktopAnswer_ = false;
    EXPECT_EQ(opener_.OpenAddress("http://a.example/"), OpenResult::NoProgram);
}

TEST_F(QtDesktopOpenerTest, RunsACommandLineDetached)
{
    // The first word is taken as the program and the rest as its arguments; the double space must
    // not make an empty argument fail the run. A path to a program that does not exist and an
    // all-blank line both give NotFound, and none of the three goes through the desktop function.
    EXPECT_EQ(opener_.RunDetached("true  http://a.example/"), OpenResult::Opened);
    EXPECT_EQ(
        opener_.RunDetached(QDir(folder_.path()).filePath("no-such-program").toStdString() + " http://a.example/"),
        OpenResult::NotFound);
    EXPECT_EQ(opener_.RunDetached("   "), OpenResult::NotFound);
    EXPECT_TRUE(opened_.empty());
}

// Points the freedesktop.org folders at a temporary tree for the test's duration.
class HtmlHandlerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // saved holds one entry per name in kVariables, in the same order, with nullopt for an
        // unset variable, so TearDown can unset it again instead of leaving it set to an empty
        // value.
        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
            saved.emplace_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
        QDir(root.path()).mkpath("config");
        QDir(root.path()).mkpath("home/applications");
        QDir(root.path()).mkpath("system/applications");
        setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
        // "etc" is never created, so the only mimeapps.list that can be found is the one written
        // under config.
        setenv("XDG_CONFIG_DIRS", Path("etc").c_str(), 1);
        setenv("XDG_DATA_HOME", Path("home").c_str(), 1);
        setenv("XDG_DATA_DIRS", Path("system").c_str(), 1);
    }

    void TearDown() override
    {
        for (std::size_t i = 0; i < std::size(kVariables); ++i) {
            if (saved[i])
                setenv(kVariables[i], saved[i]->c_str(), 1);
            else
                unsetenv(kVariables[i]);
        }
    }

    std::string Path(const char* relative) const { return QDir(root.path()).filePath(relative).toStdString(); }

    void Write(const char* relative, const char* content) const
    {
        QFile file(QString::fromStdString(Path(relative)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    static constexpr const char* kVariables[] = {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME",
                                                 "XDG_DATA_DIRS"};
    QTemporaryDir root;
    std::vector<std::optional<std::string>> saved;
    // The desktop function refuses everything; these tests only read the handler's command and
    // open nothing.
    QtDesktopOpener opener{[](const QUrl&) { return false; }};
};

TEST_F(HtmlHandlerTest, FindsTheExecLineOfTheFirstInstalledDefaultHtmlHandler)
{
    // Only the text/html entry under Default Applications counts: other.desktop under Added
    // Associations is passed over, missing.desktop is skipped because no file exists for it, and
    // viewer.desktop gives the Exec of its Desktop Entry group, not the Exec of its private
    // action.
    Write("config/mimeapps.list", "[Added Associations]\ntext/html=other.desktop;\n"
                                  "[Default Applications]\ntext/plain=editor.desktop\n"
                                  "text/html=missing.desktop;viewer.desktop;\n");
    Write("system/applications/viewer.desktop", "[Desktop Entry]\nName=Viewer\nExec=viewer --new %U\n"
                                                "[Desktop Action private]\nExec=viewer --private %U\n");
    EXPECT_EQ(opener.HtmlHandlerCommand(), "viewer --new %U");
}

TEST_F(HtmlHandlerTest, NoDefaultHandlerGivesNothing)
{
    // A default exists only for text/plain, so there is no HTML handler even though an installed
    // editor is there.
    Write("config/mimeapps.list", "[Default Applications]\ntext/plain=editor.desktop\n");
    Write("system/applications/editor.desktop", "[Desktop Entry]\nExec=editor %F\n");
    EXPECT_EQ(opener.HtmlHandlerCommand(), std::nullopt);
}

} // namespace
} // namespace brightowl
