/*
 * Turns a request's method and target into a Route. Methods other than GET and HEAD are refused
 * first. The target's path, stripped of scheme, host, query and fragment, is then matched in this
 * order: the camera path, /snapshot, /state, and the "/?action=" aliases. Only after all of these
 * does MapRequestPath look for a file below www/.
 */
#include "live/LiveRoute.h"

#include "live/HttpRequest.h"
#include "server/RequestPath.h"

namespace brightowl {

namespace {

// What follows "scheme://host" in an absolute target; the whole target otherwise.
std::string_view WithoutSchemeAndHost(std::string_view target)
{
    const size_t scheme = target.find("://");
    if (target.empty() || target.front() == '/' || scheme == std::string_view::npos)
        return target;
    const size_t slash = target.find('/', scheme + 3);
    return slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
}

// The value of "action" in the query string, if any.
std::string_view ActionOf(std::string_view query)
{
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        // Only the first "action=" pair counts: "a=1&action=stream" yields "stream", and a bare
        // "action=" yields an empty value that matches no alias.
        if (pair.substr(0, 7) == "action=")
            return pair.substr(7);
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    return {};
}

} // namespace

std::string_view TargetPath(std::string_view target)
{
    const std::string_view path = WithoutSchemeAndHost(target);
    return path.substr(0, path.find_first_of("?#"));
}

std::string_view TargetQuery(std::string_view target)
{
    const size_t mark = target.find('?');
    if (mark == std::string_view::npos)
        return {};
    const std::string_view query = target.substr(mark + 1);
    return query.substr(0, query.find('#'));
}

Route RouteRequest(const HttpRequest& request, const std::string& camUrl)
{
    if (request.method != "GET" && request.method != "HEAD")
        return {Route::Kind::MethodNotAllowed, {}};
    const std::string_view path = TargetPath(request.target);
    // Checked before the fixed paths, so a camera path equal to "/snapshot" or "/state" in any
    // case takes the request as the stream.
    if (EqualsNoCase(path, camUrl))
        return {Route::Kind::Stream, {}};
    if (path == kSnapshotPath)
        return {Route::Kind::Snapshot, {}};
    if (path == kStatePath)
        return {Route::Kind::State, {}};
    if (path == "/") {
        const std::string_view action = ActionOf(TargetQuery(request.target));
        if (action == "stream")
            return {Route::Kind::Stream, {}};
        if (action == "snapshot")
            return {Route::Kind::Snapshot, {}};
    }
    std::optional<std::string> mapped = MapRequestPath(std::string(path));
    // A path not beginning with '/' is not found, whatever MapRequestPath returned for it.
    if (!mapped || path.empty() || path.front() != '/')
        return {Route::Kind::NotFound, {}};
    // A mapping of exactly "www/" is the site root, served as its index page.
    if (*mapped == "www/")
        return {Route::Kind::File, "www/index.html"};
    return {Route::Kind::File, std::move(*mapped)};
}

} // namespace brightowl
