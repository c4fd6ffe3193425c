#include "app/CommandLine.h"

#include "live/LiveOptions.h"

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
    QString text = parser.helpText();
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    return QStringLiteral("Usage: %1 [options]").arg(program) + text.mid(lineEnd);
}

} // namespace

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
        if (i == 0 || !word.startsWith(QLatin1Char('-')) || word == QStringLiteral("--")) {
            kept << word;
            continue;
        }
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

CommandLine CommandLine::Read(const QStringList& arguments)
{
    const QString program = arguments.isEmpty() ? QStringLiteral("brightowl") : QFileInfo(arguments[0]).fileName();
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows the picture of a camera and serves it to web browsers and players over HTTP."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption live(
        QStringLiteral("live"),
        QStringLiteral("Serve in live mode: HTTP/1.1, every new picture once to today's browsers and players, "
                       "/snapshot and /state."));
    parser.addOption(live);
    const QCommandLineOption maxClients(
        QStringLiteral("max-clients"),
        QStringLiteral("In live mode, let up to N clients connect at once (1 to 10000) instead of the Setup value."),
        QStringLiteral("N"));
    parser.addOption(maxClients);
    const QCommandLineOption passthrough(
        QStringLiteral("passthrough"),
        QStringLiteral("Serve a Motion-JPEG camera's own pictures as they come, without decoding and encoding them "
                       "again; the JPEG quality setting then does not apply."));
    parser.addOption(passthrough);

    CommandLine result;
    if (!parser.parse(arguments)) {
        result.exitCode = kExitUsage;
        result.errors =
            program + QStringLiteral(": ") + parser.errorText() + QLatin1Char('\n') + HelpText(parser, program);
        return result;
    }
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
    result.options.live = parser.isSet(live);
    result.options.passthrough = parser.isSet(passthrough);
    if (parser.isSet(maxClients)) {
        if (!result.options.live) {
            result.exitCode = kExitUsage;
            result.errors = program + QStringLiteral(": --max-clients applies to live mode only; add --live.\n") +
                            HelpText(parser, program);
            return result;
        }
        bool number = false;
        const uint32_t count = parser.value(maxClients).toUInt(&number);
        if (!number || count < kLiveLowestClientLimit || count > kLiveHighestClientLimit) {
            result.exitCode = kExitUsage;
            result.errors = program +
                            QStringLiteral(": --max-clients takes a number from %1 to %2.\n")
                                .arg(kLiveLowestClientLimit)
                                .arg(kLiveHighestClientLimit) +
                            HelpText(parser, program);
            return result;
        }
        result.options.maxClients = count;
    }
    return result;
}

} // namespace brightowl
