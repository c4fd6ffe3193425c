#include "app/CommandLine.h"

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
        QStringLiteral("Stream in live mode: every new picture once, to today's browsers, ffmpeg and GStreamer."));
    parser.addOption(live);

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
    return result;
}

} // namespace brightowl
