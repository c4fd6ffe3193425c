#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brightowl {

// One line of a users file: a name and its password hash.
struct UserEntry
{
    std::string name;
    std::string hash;
};

// A users file in htpasswd's format, one "name:hash" a line; blank lines and lines starting with
// '#' are skipped. Only hashes that are slow on purpose are taken: bcrypt ($2y$, $2b$), yescrypt
// ($y$) and SHA-512 crypt ($6$). Plain text, MD5 ($apr1$, $1$) or anything else is refused.
struct UsersFile
{
    std::vector<UserEntry> users;
    // Set when the file cannot be read or a line is refused: "FILE:LINE: reason".
    std::string error;

    static UsersFile Load(const std::string& path);

    // The users file a password protects by default: $XDG_CONFIG_HOME/brightowl/users.
    static std::string DefaultPath();
};

// Whether the hash is of a kind the live server accepts.
bool IsAcceptedHash(const std::string& hash);

// A yescrypt hash of the password with a fresh random salt; none when libcrypt fails.
std::optional<std::string> HashPassword(const std::string& password);

// Whether the password matches the hash (libcrypt), compared in constant time.
bool PasswordMatches(const std::string& password, const std::string& hash);

// Equal strings, in a time that does not depend on where they differ.
bool EqualInConstantTime(const std::string& a, const std::string& b);

// Sets NAME's password hash in the file (adding the line, or replacing the one there), or removes
// NAME's line. The file is written anew with mode 0600 and renamed over the old one, so a reader
// never sees half of it. False, with error set, when it cannot be done.
bool SetUserHash(const std::string& path, const std::string& name, const std::string& hash, std::string& error);
bool RemoveUser(const std::string& path, const std::string& name, std::string& error);

} // namespace brightowl
