/*
 * Reads, checks and rewrites the users file, one "name:hash" line per user, and makes and checks
 * the hashes in it. Load accepts the file only when every line that is not blank or a comment
 * holds a name and an accepted hash. SetUserHash and RemoveUser read the lines, drop the name's,
 * and write the whole file anew through a temporary file and a rename. HashPassword makes yescrypt
 * hashes, and PasswordMatches recomputes a hash from the stored one and compares the two in
 * constant time.
 */
#include "live/UsersFile.h"

#include "common/ConfigHome.h"
#include "server/FileDescriptor.h"

#include <crypt.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace brightowl {

namespace {

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// Why a hash is refused, for the error line.
std::string RefusalOf(const std::string& hash)
{
    if (StartsWith(hash, "$apr1$") || StartsWith(hash, "$1$"))
        return "MD5 hashes are too weak; set the password again with --set-password (or htpasswd -B)";
    if (!hash.empty() && hash[0] != '$')
        return "not a password hash (plain text or an old crypt); set it with --set-password (or htpasswd -B)";
    // An empty hash, as in "alice:", also gets this message.
    return "unsupported hash; use bcrypt, yescrypt or SHA-512 crypt";
}

// All lines of the file, or none (with error) when it cannot be read.
std::optional<std::vector<std::string>> ReadLines(const std::string& path, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // One trailing CR is dropped, so CRLF files read like LF ones. Blank lines are kept so
        // that Load's line numbers match the file.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Writes the lines to path through a temporary file beside it, with mode 0600.
bool WriteAtomically(const std::string& path, const std::vector<std::string>& lines, std::string& error)
{
    const std::filesystem::path target(path);
    std::error_code ignored;
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), ignored);
    // The temporary sits beside the file, so the rename replaces it in one step and a reader sees
    // either the old lines or the new.
    std::string temporary = path + ".XXXXXX";
    FileDescriptor file(::mkstemp(temporary.data()));
    if (!file.IsOpen()) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    ::fchmod(file.Get(), S_IRUSR | S_IWUSR);
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(file.Get(), text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    // The data is fsynced before the rename makes it the file. On any failure the temporary is
    // unlinked and the old file stays.
    const bool ok = written == text.size() && ::fsync(file.Get()) == 0 && file.Close() &&
                    ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        error = path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
    }
    return ok;
}

// The file's lines without NAME's, and whether it had one. A missing file has no lines.
std::optional<std::vector<std::string>> LinesWithout(const std::string& path, const std::string& name, bool& found,
                                                     std::string& error)
{
    found = false;
    // A missing file counts as empty, so the first SetUserHash creates it.
    if (!std::filesystem::exists(path))
        return std::vector<std::string>{};
    std::optional<std::vector<std::string>> lines = ReadLines(path, error);
    if (!lines)
        return std::nullopt;
    std::vector<std::string> kept;
    for (const std::string& line : *lines) {
        // A line matches only when it has a colon with exactly name before it. For "bob",
        // "bob:..." goes while "bobby:..." and a bare "bob" stay. Every matching line goes,
        // duplicates too.
        if (line.substr(0, line.find(':')) == name && line.find(':') != std::string::npos)
            found = true;
        else
            kept.push_back(line);
    }
    return kept;
}

} // namespace

bool IsAcceptedHash(const std::string& hash)
{
    // The bcrypt ($2y$, $2b$), yescrypt and SHA-512 crypt prefixes; $2a$ and all others are
    // refused.
    return StartsWith(hash, "$2y$") || StartsWith(hash, "$2b$") || StartsWith(hash, "$y$") || StartsWith(hash, "$6$");
}

UsersFile UsersFile::Load(const std::string& path)
{
    UsersFile file;
    std::optional<std::vector<std::string>> lines = ReadLines(path, file.error);
    if (!lines)
        return file;
    for (size_t i = 0; i < lines->size(); ++i) {
        const std::string& line = (*lines)[i];
        if (line.empty() || line[0] == '#')
            continue;
        // Line numbers count from 1 over every line, blank and comment lines included.
        const std::string where = path + ":" + std::to_string(i + 1) + ": ";
        const size_t colon = line.find(':');
        // A colon at 0 means an empty name. The hash is everything after the first colon, further
        // colons included.
        if (colon == std::string::npos || colon == 0) {
            file.error = where + "not a \"name:hash\" line";
            // On a bad line the users read so far are dropped, so the caller gets either an error
            // or the full list.
            file.users.clear();
            return file;
        }
        UserEntry entry{line.substr(0, colon), line.substr(colon + 1)};
        if (!IsAcceptedHash(entry.hash)) {
            file.error = where + RefusalOf(entry.hash);
            file.users.clear();
            return file;
        }
        file.users.push_back(std::move(entry));
    }
    return file;
}

std::string UsersFile::DefaultPath()
{
    return (ConfigHome() / "brightowl" / "users").string();
}

std::optional<std::string> HashPassword(const std::string& password)
{
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    // Cost 0 and no random bytes let libxcrypt choose its default cost and draw the salt itself.
    if (crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting) == nullptr)
        return std::nullopt;
    auto data = std::make_unique<crypt_data>();
    const char* hash = crypt_rn(password.c_str(), setting, data.get(), sizeof *data);
    // A result beginning with '*' is one of crypt's failure tokens, not a hash.
    if (hash == nullptr || hash[0] == '*')
        return std::nullopt;
    return std::string(hash);
}

bool PasswordMatches(const std::string& password, const std::string& hash)
{
    auto data = std::make_unique<crypt_data>();
    // The stored hash serves as the setting: crypt reads the method and salt from it, so the right
    // password reproduces the same string.
    const char* computed = crypt_rn(password.c_str(), hash.c_str(), data.get(), sizeof *data);
    return computed != nullptr && computed[0] != '*' && EqualInConstantTime(computed, hash);
}

bool EqualInConstantTime(const std::string& a, const std::string& b)
{
    // Every byte of the longer is looked at whatever the contents; the lengths are compared last.
    const size_t length = std::max(a.size(), b.size());
    // Unequal lengths start the difference at 1. "abc" against "abd" ends with 'c' ^ 'd' set, so
    // they differ. The shorter string is padded with zeros, so the loop always runs over the
    // longer.
    unsigned char difference = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < length; ++i) {
        const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : 0);
        const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : 0);
        difference = static_cast<unsigned char>(difference | (x ^ y));
    }
    return difference == 0;
}

bool SetUserHash(const std::string& path, const std::string& name, const std::string& hash, std::string& error)
{
    bool found = false;
    std::optional<std::vector<std::string>> lines = LinesWithout(path, name, found, error);
    if (!lines)
        return false;
    // The name's line goes to the end of the file, whether it replaced an old one or is new.
    lines->push_back(name + ":" + hash);
    return WriteAtomically(path, *lines, error);
}

bool RemoveUser(const std::string& path, const std::string& name, std::string& error)
{
    bool found = false;
    std::optional<std::vector<std::string>> lines = LinesWithout(path, name, found, error);
    if (!lines)
        return false;
    // Nothing is written when the name is absent, including when the file does not exist.
    if (!found) {
        error = path + ": no user \"" + name + "\"";
        return false;
    }
    return WriteAtomically(path, *lines, error);
}

} // namespace brightowl
