#include "http/HttpExchange.h"

#include "http/Charset.h"
#include "http/RequestAddress.h"
#include "http/Transfer.h"

#include <curl/curl.h>

#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr int kMaxFollowedRedirects = 14;
const std::string kUserAgentLine = std::string("User-Agent: ") + kUserAgent;

struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// Stands in a header list for the Host line of the request's own address.
constexpr std::string_view kHostLine = "Host";

// The request's headers, in the order given, Host where kHostLine stands.
// curl writes a Host line of its own ahead of every header it is handed,
// unless the first Host entry it finds is a bare "Host:"; that one is never
// sent, and the valued one then goes out in its place in the list. Where the
// address could not be read there is no host to name, and curl keeps its own
// line (the request then fails on the address anyway).
HeaderList makeHeaders(const RequestAddress& address, std::initializer_list<std::string_view> lines) {
    std::vector<std::string> texts;
    if (!address.host.empty()) texts.emplace_back("Host:");
    for (const std::string_view line : lines) {
        if (line != kHostLine)
            texts.emplace_back(line);
        else if (!address.host.empty())
            texts.push_back("Host: " + address.host);
    }
    curl_slist* list = nullptr;
    for (const std::string& text : texts) {
        curl_slist* grown = curl_slist_append(list, text.c_str());
        if (!grown) {
            curl_slist_free_all(list);
            throw std::bad_alloc();
        }
        list = grown;
    }
    return HeaderList(list);
}

HeaderList listHeaders(const RequestAddress& address) {
    return makeHeaders(address, {"Content-Type: application/json", kHostLine, "Accept: application/json", kUserAgentLine});
}

bool accepted(const Reply& r) { return r.code >= 200 && r.code <= 299; }

// A 304 is no redirect even with a Location; any other 3xx with one is.
bool followable(const Reply& r) { return r.code >= 300 && r.code <= 399 && r.code != 304 && r.location; }

HttpStatusError statusError(const Reply& r) {
    return HttpStatusError(r.code, r.statusLine, decodeToUtf8(r.body, charsetOf(r.contentType)));
}

}  // namespace

std::string fetchListText(const std::string& url, const ExchangeLimits& limits) {
    Transfer transfer(limits.connect);
    CURL* e = transfer.handle();
    setOption(e, CURLOPT_HTTPGET, 1L);
    setOption(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Redirects are followed here rather than by curl, so that each hop's
    // address family and credentials are settled like the first one's.
    setOption(e, CURLOPT_FOLLOWLOCATION, 0L);

    RequestAddress address = requestAddress(url);
    HeaderList headers;
    for (int redirects = 0;;) {
        // Each hop names its own host; nothing else goes out.
        HeaderList hopHeaders = listHeaders(address);
        setOption(e, CURLOPT_HTTPHEADER, hopHeaders.get());
        headers = std::move(hopHeaders);
        const Reply reply = transfer.perform(address, limits.listSilence, limits.listReply);
        if (reply.switchedProtocols) return {};
        if (accepted(reply)) return decodeToUtf8(reply.body, charsetOf(reply.contentType));
        if (!followable(reply)) throw statusError(reply);
        // The redirect after the last one we follow ends the fetch quietly;
        // the empty text it leaves is for the caller to judge.
        if (++redirects > kMaxFollowedRedirects) return {};
        address = redirectTarget(address, *reply.location);
    }
}

std::string postUploadText(const std::string& url, std::string_view body, const ExchangeLimits& limits) {
    Transfer transfer(limits.connect);
    CURL* e = transfer.handle();
    const RequestAddress address = requestAddress(url);
    const std::string contentLength = "Content-Length: " + std::to_string(body.size());
    HeaderList headers = makeHeaders(address, {
        "Connection: keep-alive",
        "Content-Type: application/json",
        contentLength,
        kHostLine,
        "Accept: application/json",
        kUserAgentLine,
        "Expect:",  // never wait for a 100 Continue; the body goes straight out
    });
    setOption(e, CURLOPT_HTTPHEADER, headers.get());
    setOption(e, CURLOPT_POST, 1L);
    // The caller's text outlives the transfer, so curl sends it in place
    // rather than from a copy of a possibly large body. Never null: a null
    // body would make curl read the upload from stdin.
    setOption(e, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
    setOption(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    setOption(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    setOption(e, CURLOPT_FOLLOWLOCATION, 0L);

    const Reply reply =
        transfer.perform(address, limits.uploadSilence, limits.uploadReplyFor(body.size()));
    if (reply.switchedProtocols) return {};
    if (!accepted(reply)) throw statusError(reply);
    return decodeLegacy(reply.body);
}
