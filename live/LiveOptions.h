#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace brightowl {

// The live server's waits; tests shorten them.
struct LiveTimings
{
    // A request head not complete this long after the connection (or the answer before) is closed.
    std::chrono::milliseconds headTimeout{10000};
    // A kept-alive connection that sends nothing this long after an answer is closed.
    std::chrono::milliseconds idleTimeout{10000};
    // /snapshot before the camera's first picture waits this long, then answers 503.
    std::chrono::milliseconds snapshotWait{2000};
    // An answer or a stream that the viewer takes no byte of for this long is given up.
    std::chrono::milliseconds sendTimeout{10000};
    // After the last byte of an answer that ends the connection, how long its end waits for the
    // client's before closing (so that unread request bytes do not reset it too soon).
    std::chrono::milliseconds lingerTimeout{1000};
};

// The limits on guessing passwords, and how long a verified login is remembered.
struct AuthLimits
{
    int attempts = 10;                         // failed attempts from one address ...
    std::chrono::seconds window{60};           // ... within this span block it
    std::chrono::seconds firstBlock{60};       // for this long, doubling while it goes on
    std::chrono::seconds remembered{300};      // how long a verified login is remembered
    std::chrono::milliseconds fileCheck{1000}; // how often the users file is looked at for changes
};

// What the live server takes besides the classic settings.
struct LiveOptions
{
    // --max-clients: the client limit, overriding the Setup value; 0 when not given.
    uint32_t maxClients = 0;
    // --users: the users file; empty when nobody needs a password.
    std::string usersFile;
    // --tls-cert and --tls-key: PEM files; both empty for plain HTTP.
    std::string tlsCert;
    std::string tlsKey;
    // --bind: the addresses to listen on; empty for every address, IPv4 and IPv6.
    std::vector<std::string> bindAddresses;
    // --allow-origin: the origin named in Access-Control-Allow-Origin; empty for none.
    std::string allowOrigin;
    LiveTimings timings;
    AuthLimits authLimits;
};

// The client limits the live server takes: Setup's 1..50, or up to 10000 from the command line.
inline constexpr uint32_t kLiveLowestClientLimit = 1;
inline constexpr uint32_t kLiveHighestClientLimit = 10000;

} // namespace brightowl
