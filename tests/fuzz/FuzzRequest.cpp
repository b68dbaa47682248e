// Fuzz target: the live server's request path, from the bytes a connection carries to the bytes
// it answers (pipelined requests, any target, any headers), without a socket. The first byte
// chooses the Host rule (a loopback bind or another); the rest is what the client sends.
// Properties: the answers are whole HTTP/1.1 responses one after another, each with a status the
// server gives; an error carries no body; a 200 body is exactly the body of one of its routes,
// never more and never from anywhere else; an event stream's first chunk is framed to its length.
#include "FuzzTarget.h"

#include "liveserver/LiveDocuments.h"
#include "liveserver/LiveFeed.h"
#include "liveserver/LivePage.h"
#include "liveserver/LiveServer.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// A feed with a recording under way, so that /path.kml has a body too.
const CLiveFeed& Feed()
{
    static CLiveFeed* s_pFeed = [] {
        auto* pFeed = new CLiveFeed;
        pFeed->OnPathStarted();
        return pFeed;
    }();
    return *s_pFeed;
}

std::string HeaderValue(std::string_view head, std::string_view name)
{
    const std::string key = "\r\n" + std::string(name) + ": ";
    const std::size_t at = head.find(key);
    if (at == std::string_view::npos)
        return "";
    const std::size_t start = at + key.size();
    return std::string(head.substr(start, head.find("\r\n", start) - start));
}

bool IsRouteBody(std::string_view body)
{
    const std::shared_ptr<const LiveSnapshot> snapshot = Feed().Latest();
    std::string path;
    LivePathText(*snapshot, path);
    // The loader holds the Host the client sent: the document of that host.
    const std::size_t hostAt = body.find("<href>http://");
    const std::size_t hostEnd = hostAt == std::string_view::npos ? hostAt : body.find("/live.kml</href>", hostAt);
    std::string loader;
    const bool bLoader = hostEnd != std::string_view::npos &&
                         LiveLoaderText(std::string(body.substr(hostAt + 13, hostEnd - hostAt - 13)), loader) &&
                         body == loader;
    return body == LivePageHtml() || body == LiveTrackText(*snapshot) || body == path ||
           body == LiveTrafficJson(*snapshot) || body == LiveTrafficKml(*snapshot) ||
           body == LivePositionJson(*snapshot) || bLoader;
}

}  // namespace

VANTREL_FUZZ_TARGET(request)
{
    if (size == 0)
        return 0;
    const bool bLoopback = (data[0] & 1) == 0;
    const std::string_view requests(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string answers = LiveServerAnswers(Feed(), requests, bLoopback);

    std::string_view rest = answers;
    while (!rest.empty()) {
        VANTREL_FUZZ_CHECK(rest.substr(0, 9) == "HTTP/1.1 " && rest.size() >= 12, "an answer starts with a status line");
        const int status = std::atoi(std::string(rest.substr(9, 3)).c_str());
        VANTREL_FUZZ_CHECK(status == 200 || status == 400 || status == 404 || status == 414 || status == 421 ||
                               status == 431 || status == 503,
                           "the status is one the server gives");
        const std::size_t headEnd = rest.find("\r\n\r\n");
        VANTREL_FUZZ_CHECK(headEnd != std::string_view::npos, "the head ends");
        const std::string_view head = rest.substr(0, headEnd + 2);
        rest.remove_prefix(headEnd + 4);
        if (HeaderValue(head, "Transfer-Encoding") == "chunked") {
            // An event stream: its first message, as one chunk, ends the answers.
            VANTREL_FUZZ_CHECK(status == 200, "only an accepted stream is chunked");
            char* end = nullptr;
            const std::string sizeText(rest.substr(0, rest.find("\r\n")));
            const std::size_t chunk = std::strtoul(sizeText.c_str(), &end, 16);
            VANTREL_FUZZ_CHECK(rest.size() == sizeText.size() + 2 + chunk + 2, "the chunk is framed to its length");
            VANTREL_FUZZ_CHECK(rest.substr(sizeText.size() + 2, 11) == "retry: 2000", "the stream starts as it must");
            break;
        }
        const std::string length = HeaderValue(head, "Content-Length");
        VANTREL_FUZZ_CHECK(!length.empty(), "every answer states its length");
        const std::size_t bodyBytes = std::strtoul(length.c_str(), nullptr, 10);
        if (status != 200) {
            VANTREL_FUZZ_CHECK(bodyBytes == 0, "an error has no body");
            continue;
        }
        VANTREL_FUZZ_CHECK(HeaderValue(head, "Cache-Control") == "no-store", "a 200 answer is not to be cached");
        // A HEAD answer states the length and sends nothing.
        if (rest.empty() || rest.substr(0, 9) == "HTTP/1.1 ")
            continue;
        VANTREL_FUZZ_CHECK(rest.size() >= bodyBytes, "the body is whole");
        VANTREL_FUZZ_CHECK(IsRouteBody(rest.substr(0, bodyBytes)), "the body is one route's, whole");
        rest.remove_prefix(bodyBytes);
    }
    return 0;
}
