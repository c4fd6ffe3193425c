// The live server's own request handling over any bytes a client sends: the heads read one after
// another as a kept-alive connection reads them, each routed and its dates and types looked up.
// A head never claims more bytes than it was given or than the limit; a file route always lies
// inside "www/" with no ".."; the stream is chosen only for the camera path or its alias.
#include "fuzz/FuzzCheck.h"
#include "live/HttpAnswer.h"
#include "live/HttpRequest.h"
#include "live/LiveRoute.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace brightowl;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    for (;;) {
        HttpRequest request;
        const HeadParse parse = ParseRequestHead(input.substr(0, kMaxRequestHeadBytes + 1), request);
        if (parse.status != HeadStatus::Complete) {
            FUZZ_CHECK(parse.status != HeadStatus::TooLarge || input.size() >= kMaxRequestHeadBytes ||
                       static_cast<size_t>(std::count(input.begin(), input.end(), '\n')) > kMaxRequestHeaders);
            return 0;
        }
        FUZZ_CHECK(parse.length > 0 && parse.length <= input.size() && parse.length <= kMaxRequestHeadBytes);
        FUZZ_CHECK(!request.method.empty() && !request.target.empty());
        FUZZ_CHECK(request.headers.size() <= kMaxRequestHeaders);
        (void)request.KeepAlive();
        (void)request.HasBody();
        (void)ParseHttpDate(request.Header("If-Modified-Since").value_or(""));
        const Route route = RouteRequest(request, "/video");
        const std::string_view path = TargetPath(request.target);
        switch (route.kind) {
        case Route::Kind::File:
            FUZZ_CHECK(route.path.rfind("www/", 0) == 0);
            FUZZ_CHECK(route.path.find("..") == std::string::npos);
            FUZZ_CHECK(route.path.find('\0') == std::string::npos);
            (void)ContentTypeFor(route.path);
            break;
        case Route::Kind::Stream:
            FUZZ_CHECK(EqualsNoCase(path, "/video") || path == "/");
            break;
        case Route::Kind::MethodNotAllowed:
            FUZZ_CHECK(request.method != "GET" && request.method != "HEAD");
            break;
        default:
            break;
        }
        input.remove_prefix(parse.length);
    }
}
