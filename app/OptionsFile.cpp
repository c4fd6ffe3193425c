/*
 * Reads the options file line by line into name/value entries, in file order. The first bad line
 * stops the read and leaves the entries read so far along with a "path:line: reason" error.
 * Trimmed strips spaces, tabs and carriage returns, and Names is the list each name is checked
 * against.
 */
#include "app/OptionsFile.h"

#include "common/ConfigHome.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace brightowl {

namespace {

std::string Trimmed(const std::string& text)
{
    // A line of only blanks finds no first character and trims to empty, so it is skipped like a
    // blank line.
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

} // namespace

const std::vector<std::string>& OptionsFile::Names()
{
    static const std::vector<std::string> names{"live", "users",       "tls-cert",     "tls-key",
                                                "bind", "max-clients", "allow-origin", "passthrough"};
    return names;
}

std::string OptionsFile::DefaultPath()
{
    return (ConfigHome() / "brightowl" / "brightowl.conf").string();
}

OptionsFile OptionsFile::Read(const std::string& path)
{
    OptionsFile file;
    std::error_code missing;
    // With an error code, a path whose existence cannot be checked reads as absent: no entries, no
    // error.
    if (!std::filesystem::exists(path, missing))
        return file;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        file.error = path + ": " + std::strerror(errno);
        return file;
    }
    // Skipped lines are counted too, so error numbers match the file's own lines.
    size_t number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        line = Trimmed(line);
        if (line.empty() || line[0] == '#')
            continue;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        // Only the first '=' splits, so "allow-origin=a=b" gives the value "a=b".
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            file.error = where + "not a \"name=value\" line";
            return file;
        }
        Entry entry{Trimmed(line.substr(0, equals)), Trimmed(line.substr(equals + 1))};
        if (std::find(Names().begin(), Names().end(), entry.name) == Names().end()) {
            file.error = where + "unknown option \"" + entry.name + "\"";
            return file;
        }
        if (entry.value.empty()) {
            file.error = where + "\"" + entry.name + "\" needs a value";
            return file;
        }
        // Only the exact, lower-case "yes" or "no" passes.
        if ((entry.name == "live" || entry.name == "passthrough") && entry.value != "yes" && entry.value != "no") {
            file.error = where + "\"" + entry.name + "\" is yes or no";
            return file;
        }
        // A repeated name is kept as a second entry.
        file.entries.push_back(std::move(entry));
    }
    return file;
}

} // namespace brightowl
