#pragma once

#include "live/EventHandles.h"
#include "live/LiveOptions.h"
#include "live/PasswordVerifier.h"
#include "live/UsersFile.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace brightowl {

// HTTP Basic authentication for the live server, on the loop's thread: the users of a users file
// (read again when it changes), a remembered login for verified credentials, and a limit on
// guessing per address. Passwords are checked by a PasswordVerifier, off the loop.
class Authenticator
{
public:
    enum class Verdict
    {
        Allowed,
        Challenge, // 401: no credentials, or wrong ones
        TooMany    // 429: the address has guessed too often
    };
    struct Decision
    {
        Verdict verdict = Verdict::Challenge;
        int retryAfterSeconds = 0; // with TooMany
    };
    using Decided = std::function<void(Decision)>;
    // Told of every refusal (wrong credentials, or too many), with the address only.
    using Refused = std::function<void(const std::string& peer)>;

    // users: the file as loaded at Start Server (its path is watched for changes).
    Authenticator(event_base* base, std::string path, UsersFile users, Refused refused, const AuthLimits& limits);
    ~Authenticator();
    Authenticator(const Authenticator&) = delete;
    Authenticator& operator=(const Authenticator&) = delete;

    // Decides on a request from peer with this Authorization value (none when absent). Returns the
    // decision at once, or none when a password must be checked first: decided then runs later,
    // unless Cancel(ticket) comes first.
    std::optional<Decision> Check(const std::string& peer, std::optional<std::string_view> authorization,
                                  Decided decided, uint64_t& ticket);
    void Cancel(uint64_t ticket);

private:
    using Clock = std::chrono::steady_clock;
    struct Guesses
    {
        std::deque<Clock::time_point> failures; // within the window
        Clock::time_point blockedUntil{};
        std::chrono::seconds nextBlock{0};
    };

    static void OnFileCheck(evutil_socket_t fd, short events, void* self);
    void ReloadIfChanged();
    std::string Digest(std::string_view authorization) const;
    std::optional<Decision> Blocked(const std::string& peer);
    void Failed(const std::string& peer);

    std::string path_;
    UsersFile users_;
    Refused refused_;
    AuthLimits limits_;
    struct stat fileStatus_
    {
    };
    // The remembered logins' digest: HMAC-SHA-256 under a key random for each run, set up once
    // (fetching OpenSSL's implementation for every request would cost more than the rest of it).
    std::unique_ptr<EVP_MAC, void (*)(EVP_MAC*)> mac_{nullptr, EVP_MAC_free};
    std::unique_ptr<EVP_MAC_CTX, void (*)(EVP_MAC_CTX*)> keyed_{nullptr, EVP_MAC_CTX_free};
    std::unordered_map<std::string, Clock::time_point> remembered_; // digest -> until
    std::unordered_map<std::string, Guesses> guesses_;              // by address
    EventPtr fileCheck_;
    PasswordVerifier verifier_;
};

// The name and password of a Basic Authorization value; none when it is not one.
std::optional<std::pair<std::string, std::string>> BasicCredentials(std::string_view authorization);

} // namespace brightowl
