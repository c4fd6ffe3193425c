/*
 * Decides whether a peer's HTTP Basic Authorization header lets it in, asks for credentials again,
 * or refuses it as blocked. Check refuses a blocked peer first, then accepts at once a header
 * whose keyed digest was remembered and has not expired, and otherwise parses the credentials and
 * hands the password check to the verifier, whose callback remembers a success or counts a
 * failure. Failures are counted per peer in a sliding window, and each window that reaches the
 * attempt limit blocks the peer for a time that doubles on repeat. A persistent timer on the event
 * base compares the users file's stat and reloads it on change, dropping every remembered login.
 */
#include "live/Authenticator.h"

#include "live/HttpRequest.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>

namespace brightowl {

namespace {

// Remembered logins kept at most; the oldest are forgotten first.
constexpr size_t kRememberedMost = 4096;

bool SameStatus(const struct stat& a, const struct stat& b)
{
    // Inode, device, size and nanosecond modification time together stand for an unchanged users
    // file, so a rewrite within the same nanosecond at the same size and inode goes unnoticed.
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Decodes standard base64. Up to two '=' are allowed, only at the end, and the total length must
// be a multiple of 4. Leftover bits that do not make a whole byte are dropped.
std::optional<std::string> DecodeBase64(std::string_view text)
{
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    size_t padding = 0;
    for (const char c : text) {
        int value = -1;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else if (c == '=' && padding < 2) {
            ++padding;
            continue;
        }
        // A third '=' fails here as an unknown character, and any data character after an '='
        // fails through padding.
        if (value < 0 || padding > 0)
            return std::nullopt;
        bits = bits << 6 | static_cast<uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            // Emits the top 8 of the bits not yet consumed; older bits shifted past bit 31 are no
            // longer needed.
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    if ((text.size() % 4) != 0)
        return std::nullopt;
    return out;
}

} // namespace

std::optional<std::pair<std::string, std::string>> BasicCredentials(std::string_view authorization)
{
    const size_t space = authorization.find(' ');
    // The scheme name is compared without regard to case, and at least one space must follow it.
    if (space == std::string_view::npos || !EqualsNoCase(authorization.substr(0, space), "Basic"))
        return std::nullopt;
    std::string_view encoded = authorization.substr(space + 1);
    while (!encoded.empty() && encoded.front() == ' ')
        encoded.remove_prefix(1);
    const std::optional<std::string> decoded = DecodeBase64(encoded);
    if (!decoded)
        return std::nullopt;
    // Only the first colon separates the name, so a password may itself contain colons.
    const size_t colon = decoded->find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    return std::make_pair(decoded->substr(0, colon), decoded->substr(colon + 1));
}

Authenticator::Authenticator(event_base* base, std::string path, UsersFile users, Refused refused,
                             const AuthLimits& limits)
    : path_(std::move(path)), users_(std::move(users)), refused_(std::move(refused)), limits_(limits), verifier_(base)
{
    unsigned char key[32];
    // A fresh random key for each Authenticator, so remembered digests are worthless across runs
    // and the raw header is never kept as a map key.
    RAND_bytes(key, sizeof key);
    mac_.reset(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (mac_)
        keyed_.reset(EVP_MAC_CTX_new(mac_.get()));
    char digestName[] = "SHA256";
    const OSSL_PARAM parameters[] = {OSSL_PARAM_construct_utf8_string("digest", digestName, 0), OSSL_PARAM_END};
    // On any OpenSSL failure keyed_ stays null, Digest returns an empty string, and every request
    // goes through full verification.
    if (keyed_ && EVP_MAC_init(keyed_.get(), key, sizeof key, parameters) != 1)
        keyed_.reset();
    // Wipes the stack copy of the key once the MAC context holds its own.
    OPENSSL_cleanse(key, sizeof key);
    ::stat(path_.c_str(), &fileStatus_);
    fileCheck_.reset(event_new(base, -1, EV_PERSIST, OnFileCheck, this));
    const timeval every = TimevalOf(limits_.fileCheck);
    // The timer has no descriptor and EV_PERSIST, so it fires every fileCheck interval for the
    // object's life.
    event_add(fileCheck_.get(), &every);
}

Authenticator::~Authenticator() = default;

std::string Authenticator::Digest(std::string_view authorization) const
{
    // A copy of the keyed context for each value; none (nothing remembered) if OpenSSL failed.
    std::unique_ptr<EVP_MAC_CTX, void (*)(EVP_MAC_CTX*)> context(keyed_ ? EVP_MAC_CTX_dup(keyed_.get()) : nullptr,
                                                                 EVP_MAC_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    size_t length = 0;
    if (!context ||
        EVP_MAC_update(context.get(), reinterpret_cast<const unsigned char*>(authorization.data()),
                       authorization.size()) != 1 ||
        EVP_MAC_final(context.get(), digest, &length, sizeof digest) != 1)
        return {};
    // Raw digest bytes, 32 for SHA-256, used only as a map key.
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::optional<Authenticator::Decision> Authenticator::Blocked(const std::string& peer)
{
    auto found = guesses_.find(peer);
    if (found == guesses_.end())
        return std::nullopt;
    const auto now = Clock::now();
    if (found->second.blockedUntil <= now)
        return std::nullopt;
    const auto left = std::chrono::ceil<std::chrono::seconds>(found->second.blockedUntil - now);
    // Seconds left are rounded up and kept at least 1; for example 2.3 s left gives 3.
    return Decision{Verdict::TooMany, static_cast<int>(std::max<int64_t>(1, left.count()))};
}

void Authenticator::Failed(const std::string& peer)
{
    const auto now = Clock::now();
    Guesses& guesses = guesses_[peer];
    // Drops failures older than the window so only recent ones count toward the limit.
    while (!guesses.failures.empty() && now - guesses.failures.front() > limits_.window)
        guesses.failures.pop_front();
    // A quiet spell as long as the last block starts the doubling again.
    if (guesses.nextBlock.count() != 0 && guesses.failures.empty() && now - guesses.blockedUntil > guesses.nextBlock)
        guesses.nextBlock = std::chrono::seconds(0);
    guesses.failures.push_back(now);
    if (static_cast<int>(guesses.failures.size()) >= limits_.attempts) {
        // With a firstBlock of 60 s, the first full window blocks for 60 s, the next for 120 s,
        // then 240 s, until a quiet spell resets it.
        guesses.nextBlock = guesses.nextBlock.count() == 0 ? limits_.firstBlock : guesses.nextBlock * 2;
        guesses.blockedUntil = now + guesses.nextBlock;
        // Counting starts afresh after a block, so another full window is needed for the next,
        // longer block.
        guesses.failures.clear();
    }
    refused_(peer);
}

std::optional<Authenticator::Decision> Authenticator::Check(const std::string& peer,
                                                            std::optional<std::string_view> authorization,
                                                            Decided decided, uint64_t& ticket)
{
    // Zero unless a verification is left pending below, so the caller knows whether there is
    // anything to Cancel.
    ticket = 0;
    if (std::optional<Decision> blocked = Blocked(peer)) {
        refused_(peer);
        return blocked;
    }
    // A missing header is not a failure; it only asks the client for credentials.
    if (!authorization)
        return Decision{Verdict::Challenge, 0};
    const std::string digest = Digest(*authorization);
    const auto now = Clock::now();
    if (auto found = remembered_.find(digest); !digest.empty() && found != remembered_.end()) {
        if (found->second > now)
            return Decision{Verdict::Allowed, 0};
        // An expired entry is removed and the header is verified again in full.
        remembered_.erase(found);
    }
    const std::optional<std::pair<std::string, std::string>> credentials = BasicCredentials(*authorization);
    if (!credentials) {
        Failed(peer);
        return Decision{Verdict::Challenge, 0};
    }
    // An empty users list, for example after a bad reload, refuses everyone and still counts the
    // failure.
    if (users_.users.empty()) {
        Failed(peer);
        return Decision{Verdict::Challenge, 0};
    }
    // Every name is looked at, in constant time each, whichever matches. A name nobody has is
    // checked against the first user's hash all the same (and refused whatever the outcome), so
    // that it costs as much time as a known one and a guesser cannot tell them apart.
    std::string hash = users_.users.front().hash;
    bool known = false;
    for (const UserEntry& user : users_.users) {
        // The !known guard keeps the first matching entry when a name appears more than once.
        if (EqualInConstantTime(user.name, credentials->first) && !known) {
            hash = user.hash;
            known = true;
        }
    }
    // A nullopt return means the answer comes later through decided; the callback captures this,
    // so it must not run after the Authenticator is gone.
    ticket = verifier_.Verify(credentials->second, hash,
                              [this, peer, digest, known, decided = std::move(decided)](bool matches) {
                                  if (matches && known) {
                                      // At the cap every remembered login is dropped at once, not
                                      // only the oldest.
                                      if (remembered_.size() >= kRememberedMost)
                                          remembered_.clear();
                                      if (!digest.empty())
                                          remembered_[digest] = Clock::now() + limits_.remembered;
                                      decided({Verdict::Allowed, 0});
                                      return;
                                  }
                                  // This attempt is told it failed; the next ones, if it was one too many, 429.
                                  Failed(peer);
                                  decided({Verdict::Challenge, 0});
                              });
    return std::nullopt;
}

void Authenticator::Cancel(uint64_t ticket)
{
    // Passed straight to the verifier; a ticket of 0 comes from a check that was answered at once.
    verifier_.Cancel(ticket);
}

void Authenticator::OnFileCheck(evutil_socket_t, short, void* self)
{
    static_cast<Authenticator*>(self)->ReloadIfChanged();
}

void Authenticator::ReloadIfChanged()
{
    struct stat now
    {
    };
    // A file that cannot be stat'ed compares as an all-zero status, so its vanishing counts as a
    // change and triggers a reload.
    if (::stat(path_.c_str(), &now) != 0)
        now = {};
    if (SameStatus(now, fileStatus_))
        return;
    fileStatus_ = now;
    // Cleared before loading so a changed or removed password stops working immediately, even
    // while its logins were still remembered.
    remembered_.clear();
    users_ = UsersFile::Load(path_);
    // A file that cannot be read or has a wrong line lets nobody in until it is put right.
    if (!users_.error.empty())
        std::fprintf(stderr, "brightowl: %s; nobody can log in until it is put right\n", users_.error.c_str());
}

} // namespace brightowl
