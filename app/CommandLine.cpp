/*
 * Reads the program's arguments and the options file into LaunchOptions, plus any text to print
 * and an exit code, without touching a QApplication. WithoutQtOptions strips the window system's
 * own options so Read can run before QApplication exists. Read registers every option, answers
 * --help and --version first, and only then reads the options file. Each live option comes from
 * the command line when given and from the file otherwise. The values are then checked against one
 * another, and the first problem returns a result with exit code 2 and a message for stderr.
 */
#include "app/CommandLine.h"

#include "app/OptionsFile.h"
#include "live/LiveOptions.h"
#include "live/UsersFile.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <filesystem>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

namespace brightowl {
namespace {

constexpr int kExitUsage = 2; // as getopt-based tools end on a wrong option

// Qt's usage line names the program as it was started, or a placeholder before the application
// object exists: always the program's file name here.
QString HelpText(const QCommandLineParser& parser, const QString& program)
{
    // Qt's first line is its usage line; everything from the first newline on is kept after our
    // own usage line.
    QString text = parser.helpText();
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    return QStringLiteral("Usage: %1 [options]").arg(program) + text.mid(lineEnd);
}

} // namespace

// Scans the words in order and drops the recognised Qt options, skipping a separate value word
// when one follows. Every other word, including unknown or misspelt options, is kept so that Read
// reports mistakes itself.
QStringList CommandLine::WithoutQtOptions(const QStringList& arguments)
{
    // The options QApplication takes for itself (either with one dash or two); those in the first
    // list take a value, as the next word or after '='.
    static const QStringList withValue{QStringLiteral("platform"),
                                       QStringLiteral("platformpluginpath"),
                                       QStringLiteral("platformtheme"),
                                       QStringLiteral("plugin"),
                                       QStringLiteral("qwindowgeometry"),
                                       QStringLiteral("qwindowicon"),
                                       QStringLiteral("qwindowtitle"),
                                       QStringLiteral("display"),
                                       QStringLiteral("geometry"),
                                       QStringLiteral("title"),
                                       QStringLiteral("name"),
                                       QStringLiteral("style"),
                                       QStringLiteral("stylesheet"),
                                       QStringLiteral("session"),
                                       QStringLiteral("qmljsdebugger")};
    static const QStringList flags{QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                   QStringLiteral("nograb"),  QStringLiteral("dograb"),
                                   QStringLiteral("sync"),    QStringLiteral("testability")};
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        // The program name, plain words and "--" itself pass through untouched.
        if (i == 0 || !word.startsWith(QLatin1Char('-')) || word == QStringLiteral("--")) {
            kept << word;
            continue;
        }
        // For "--platform=xcb" the option is "platform=xcb" and the name "platform", so the word
        // alone goes. For "-platform xcb" there is no '=', so "xcb" goes as well. "--live" has the
        // name "live", is in neither list, and is kept.
        const QString option = word.mid(word.startsWith(QStringLiteral("--")) ? 2 : 1);
        const QString name = option.section(QLatin1Char('='), 0, 0);
        if (withValue.contains(name)) {
            if (!option.contains(QLatin1Char('=')))
                ++i; // its value
            continue;
        }
        if (!flags.contains(name))
            kept << word;
    }
    return kept;
}

std::string CommandLine::DefaultOptionsFile()
{
    return OptionsFile::DefaultPath();
}

std::string CommandLine::DefaultUsersFile()
{
    return UsersFile::DefaultPath();
}

namespace {

// The options of the live server, by the name both the command line and the options file use.
struct LiveOptionNames
{
    // The third argument names a value, which makes the option take one; the help text shows it as
    // N.
    QCommandLineOption maxClients{QStringLiteral("max-clients"),
                                  QStringLiteral("In live mode, let up to N clients connect at once (1 to 10000) "
                                                 "instead of the Setup value."),
                                  QStringLiteral("N")};
    QCommandLineOption users{QStringLiteral("users"),
                             QStringLiteral("In live mode, ask for a name and password from FILE (htpasswd format: "
                                            "bcrypt, yescrypt or SHA-512 crypt). Default: "
                                            "$XDG_CONFIG_HOME/brightowl/users when it exists."),
                             QStringLiteral("FILE")};
    QCommandLineOption tlsCert{QStringLiteral("tls-cert"),
                               QStringLiteral("In live mode, serve HTTPS with this certificate chain (PEM)."),
                               QStringLiteral("FILE")};
    QCommandLineOption tlsKey{QStringLiteral("tls-key"), QStringLiteral("The private key (PEM) of --tls-cert."),
                              QStringLiteral("FILE")};
    QCommandLineOption bind{QStringLiteral("bind"),
                            QStringLiteral("In live mode, listen on this IPv4 or IPv6 address only; repeatable. "
                                           "Default: every address."),
                            QStringLiteral("ADDRESS")};
    QCommandLineOption allowOrigin{QStringLiteral("allow-origin"),
                                   QStringLiteral("In live mode, let pages from ORIGIN use the stream and the state "
                                                  "(Access-Control-Allow-Origin)."),
                                   QStringLiteral("ORIGIN")};
};

bool IsAddress(const std::string& text)
{
    // Large enough for an IPv6 address; an IPv4 address fills only the first 4 bytes.
    unsigned char bytes[16];
    return ::inet_pton(AF_INET, text.c_str(), bytes) == 1 || ::inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

// Every value the file gives name, in its order.
std::vector<std::string> FileValues(const OptionsFile& file, const std::string& name)
{
    std::vector<std::string> values;
    for (const OptionsFile::Entry& entry : file.entries) {
        if (entry.name == name)
            values.push_back(entry.value);
    }
    return values;
}

// The file's last value for name; empty when it has none.
std::string FileValue(const OptionsFile& file, const std::string& name)
{
    const std::vector<std::string> values = FileValues(file, name);
    // An entry with an empty value looks the same as no entry to the callers.
    return values.empty() ? std::string() : values.back();
}

} // namespace

CommandLine CommandLine::Read(const QStringList& arguments, const std::string& optionsFile,
                              const std::string& defaultUsersFile)
{
    // With no arguments the usage and messages still need a name to show.
    const QString program = arguments.isEmpty() ? QStringLiteral("brightowl") : QFileInfo(arguments[0]).fileName();
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows the picture of a camera and serves it to web browsers and players over HTTP.\n"
                       "The live options (live, users, tls-cert, tls-key, bind, max-clients, allow-origin) and\n"
                       "passthrough may also be set in $XDG_CONFIG_HOME/brightowl/brightowl.conf, one\n"
                       "name=value a line (live=yes); the command line wins over the file."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption live(
        QStringLiteral("live"),
        QStringLiteral("Serve in live mode: HTTP/1.1, every new picture once to today's browsers and players, "
                       "/snapshot and /state."));
    parser.addOption(live);
    // The same option objects are added to the parser here, then read and checked against live
    // mode below.
    const LiveOptionNames names;
    for (const QCommandLineOption* option :
         {&names.maxClients, &names.users, &names.tlsCert, &names.tlsKey, &names.bind, &names.allowOrigin})
        parser.addOption(*option);
    const QCommandLineOption setPassword(QStringLiteral("set-password"),
                                         QStringLiteral("Ask for NAME's password on the terminal, keep its hash in "
                                                        "the users file, and end."),
                                         QStringLiteral("NAME"));
    const QCommandLineOption removeUser(QStringLiteral("remove-user"),
                                        QStringLiteral("Take NAME out of the users file, and end."),
                                        QStringLiteral("NAME"));
    parser.addOption(setPassword);
    parser.addOption(removeUser);
    const QCommandLineOption passthrough(
        QStringLiteral("passthrough"),
        QStringLiteral("Serve a Motion-JPEG camera's own pictures as they come, without decoding and encoding them "
                       "again; the JPEG quality setting then does not apply."));
    parser.addOption(passthrough);

    CommandLine result;
    // Messages start with the program's name. A file error passes withUsage false, because the
    // usage text would not help with a bad file. The lambda returns a copy of result as it stands
    // at that moment.
    const auto fail = [&](const QString& message, bool withUsage = true) {
        result.exitCode = kExitUsage;
        result.errors = program + QStringLiteral(": ") + message + QLatin1Char('\n');
        if (withUsage)
            result.errors += HelpText(parser, program);
        return result;
    };
    // parse, unlike process, neither prints nor exits, so an unknown option or a missing value
    // becomes exit code 2 with the usage.
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    // Help and version are answered before the options file is read, so a broken file never blocks
    // them.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        result.exitCode = 0;
        result.output = HelpText(parser, program);
        return result;
    }
    if (parser.isSet(version)) {
        result.exitCode = 0;
        result.output = program + QStringLiteral(" ") + QStringLiteral(BRIGHTOWL_VERSION) + QLatin1Char('\n');
        return result;
    }
    // A file that cannot be read or parsed ends the program with code 2 and only the file's own
    // message.
    const OptionsFile file = OptionsFile::Read(optionsFile);
    if (!file.error.empty())
        return fail(QString::fromStdString(file.error), false);

    LaunchOptions& options = result.options;
    // Either source can turn the mode on, but the file only with the exact value "yes". The file
    // cannot turn off what the command line has set.
    options.live = parser.isSet(live) || FileValue(file, "live") == "yes";
    options.passthrough = parser.isSet(passthrough) || FileValue(file, "passthrough") == "yes";
    // The users-file commands come from the command line only, never from the file.
    options.setPassword = parser.value(setPassword).toStdString();
    options.removeUser = parser.value(removeUser).toStdString();
    // The live options: from the command line, or else from the file.
    const auto value = [&](const QCommandLineOption& option, const std::string& name) {
        // A command-line option given with an empty value still wins, and the file is not
        // consulted for that option.
        return parser.isSet(option) ? parser.value(option).toStdString() : FileValue(file, name);
    };
    for (const QCommandLineOption* option :
         {&names.maxClients, &names.users, &names.tlsCert, &names.tlsKey, &names.bind, &names.allowOrigin}) {
        // Only options typed on the command line are held to live mode. With live=yes in the file,
        // --bind on the command line is accepted.
        if (parser.isSet(*option) && !options.live)
            return fail(QStringLiteral("--%1 applies to live mode only; add --live.").arg(option->names().first()));
    }
    // Empty leaves maxClients at 0, which means Setup's limit. "abc" fails to convert. "0"
    // converts but lies below the lowest limit, so both end with the range message.
    const std::string maxClients = value(names.maxClients, "max-clients");
    if (!maxClients.empty()) {
        bool number = false;
        const uint32_t count = QString::fromStdString(maxClients).toUInt(&number);
        if (!number || count < kLiveLowestClientLimit || count > kLiveHighestClientLimit)
            return fail(QStringLiteral("--max-clients takes a number from %1 to %2.")
                            .arg(kLiveLowestClientLimit)
                            .arg(kLiveHighestClientLimit));
        options.maxClients = count;
    }
    options.tlsCert = value(names.tlsCert, "tls-cert");
    options.tlsKey = value(names.tlsKey, "tls-key");
    // Both empty means plain HTTP, and both set means HTTPS. One without the other is a mistake.
    if (options.tlsCert.empty() != options.tlsKey.empty())
        return fail(QStringLiteral("--tls-cert and --tls-key go together."));
    // Addresses on the command line replace every bind line in the file; the two lists are not
    // merged.
    if (parser.isSet(names.bind)) {
        for (const QString& address : parser.values(names.bind))
            options.bind.push_back(address.toStdString());
    } else {
        options.bind = FileValues(file, "bind");
    }
    // Every address is checked, whichever source it came from. An empty list passes and means
    // every address.
    for (const std::string& address : options.bind) {
        if (!IsAddress(address))
            return fail(QStringLiteral("--bind takes an IPv4 or IPv6 address, not \"%1\".")
                            .arg(QString::fromStdString(address)));
    }
    options.allowOrigin = value(names.allowOrigin, "allow-origin");
    options.usersFile = value(names.users, "users");
    const bool changesUsers = !options.setPassword.empty() || !options.removeUser.empty();
    // With --set-password alice and no --users, the default path is used even when that file does
    // not exist yet, so the command has a file to write.
    if (options.usersFile.empty() && (changesUsers || std::filesystem::exists(defaultUsersFile)))
        options.usersFile = defaultUsersFile;
    // Live mode is off and no user command was given, so no users file is used.
    if (!options.live && !changesUsers)
        options.usersFile.clear(); // the classic server never reads it
    // A bad users file ends the program here, before any window. The user commands skip this check
    // because their file may not exist yet.
    if (options.live && !options.usersFile.empty() && !changesUsers) {
        const UsersFile users = UsersFile::Load(options.usersFile);
        if (!users.error.empty())
            return fail(QString::fromStdString(users.error), false);
    }
    return result;
}

} // namespace brightowl
