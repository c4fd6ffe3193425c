#include "app/QtDesktopOpener.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace brightowl {
namespace {

// The value of key in [section] of a desktop-entry style file, or an empty text.
QString IniValue(const QString& path, const QString& section, const QString& key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inSection = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith('[')) {
            inSection = line == '[' + section + ']';
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (inSection && equals > 0 && line.left(equals).trimmed() == key)
            return line.mid(equals + 1).trimmed();
    }
    return {};
}

// The mimeapps.list files in the order the freedesktop.org rules give them precedence.
QStringList MimeAppsLists()
{
    QStringList lists;
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        lists << QDir(dir).filePath("mimeapps.list");
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation))
        lists << QDir(dir).filePath("mimeapps.list");
    return lists;
}

} // namespace

QtDesktopOpener::QtDesktopOpener(UrlOpener openUrl) : openUrl_(std::move(openUrl)) {}

OpenResult QtDesktopOpener::OpenFile(const std::string& fileName)
{
    // The desktop's openUrl reports only true or false; a file that is not there is told apart
    // first, since that is the one failure the program has a message for.
    const QFileInfo file(QString::fromLocal8Bit(fileName));
    if (!file.exists())
        return OpenResult::NotFound;
    return openUrl_(QUrl::fromLocalFile(file.absoluteFilePath())) ? OpenResult::Opened : OpenResult::NoProgram;
}

OpenResult QtDesktopOpener::OpenAddress(const std::string& url)
{
    const QUrl address(QString::fromStdString(url));
    return address.isValid() && openUrl_(address) ? OpenResult::Opened : OpenResult::NoProgram;
}

std::optional<std::string> QtDesktopOpener::HtmlHandlerCommand()
{
    for (const QString& list : MimeAppsLists()) {
        for (const QString& id : IniValue(list, "Default Applications", "text/html").split(';', Qt::SkipEmptyParts)) {
            const QString entry = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id.trimmed());
            if (entry.isEmpty())
                continue;
            const QString exec = IniValue(entry, "Desktop Entry", "Exec");
            if (!exec.isEmpty())
                return exec.toStdString();
        }
    }
    return std::nullopt;
}

OpenResult QtDesktopOpener::RunDetached(const std::string& commandLine)
{
    QStringList arguments = QProcess::splitCommand(QString::fromStdString(commandLine));
    if (arguments.isEmpty())
        return OpenResult::NotFound;
    const QString program = arguments.takeFirst();
    return QProcess::startDetached(program, arguments) ? OpenResult::Opened : OpenResult::NotFound;
}

} // namespace brightowl
