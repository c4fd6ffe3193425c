#pragma once

#include <string>
#include <string_view>

namespace brightowl {

struct HttpRequest;

// The paths the live server answers itself; a file of that name in www/ is not reachable.
inline constexpr char kSnapshotPath[] = "/snapshot";
inline constexpr char kStatePath[] = "/state";

// What a request asks for.
struct Route
{
    enum class Kind
    {
        Stream,   // the camera path: the endless multipart stream
        Snapshot, // the newest picture, once
        State,    // the JSON state page
        File,     // a file below www/, in path
        NotFound, // a path that maps to no file (refused, or outside www/)
        MethodNotAllowed
    };
    Kind kind = Kind::NotFound;
    std::string path; // with File: "www/..."
};

// Decides what a request asks for. GET and HEAD only. The query string is ignored but for the
// aliases "/?action=stream" and "/?action=snapshot". The camera path is compared without case;
// files are mapped as the classic server maps them, "/" being "www/index.html". An absolute target
// ("http://host/path") counts by its path.
Route RouteRequest(const HttpRequest& request, const std::string& camUrl);

// The target's path: without scheme and host, query string and fragment.
std::string_view TargetPath(std::string_view target);
// The target's query string, without its "?"; empty when there is none.
std::string_view TargetQuery(std::string_view target);

} // namespace brightowl
