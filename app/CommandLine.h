#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brightowl {

// What the command line asks the program to do.
struct LaunchOptions
{
    // --live: the live server (HTTP/1.1, each new picture once, /snapshot and /state). Off, the
    // server is the classic one.
    bool live = false;
    // --max-clients N: the live server's client limit instead of Setup's; 0 when not given.
    uint32_t maxClients = 0;
    // The live server's users file (--users, or the default one when it exists); empty for none.
    std::string usersFile;
    // --tls-cert and --tls-key: HTTPS with these PEM files; empty for plain HTTP.
    std::string tlsCert;
    std::string tlsKey;
    // --bind, repeatable: the addresses to listen on; empty for every address.
    std::vector<std::string> bind;
    // --allow-origin: the origin other sites' pages may use the stream and state from.
    std::string allowOrigin;
    // --set-password NAME, --remove-user NAME: change the users file and end, without a window.
    std::string setPassword;
    std::string removeUser;
    // --passthrough: a Motion-JPEG camera's pictures are served as they come (no new encode, so
    // the quality setting does not apply to them).
    bool passthrough = false;
};

// The command line, read with QCommandLineParser, and the live options file beside it. Pure: the caller
// prints what it says and ends the program when it asks to.
struct CommandLine
{
    LaunchOptions options;
    // Set when the program ends at once without a window: 0 after --help or --version, 2 after a
    // mistake.
    std::optional<int> exitCode;
    QString output; // for stdout
    QString errors; // for stderr

    // arguments[0] is the program as it was started. Works without a QCoreApplication, so that
    // --help and --version answer without a display. The live options not given are taken from
    // the options file; the users file is taken from defaultUsersFile when none is named and it
    // exists, and is checked.
    static CommandLine Read(const QStringList& arguments, const std::string& optionsFile = DefaultOptionsFile(),
                            const std::string& defaultUsersFile = DefaultUsersFile());
    static std::string DefaultOptionsFile();
    static std::string DefaultUsersFile();
    // The arguments without the options QApplication takes for itself, so that they can be read
    // before it exists (and a mistake told without a window system).
    static QStringList WithoutQtOptions(const QStringList& arguments);
};

} // namespace brightowl
