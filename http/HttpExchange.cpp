#include "http/HttpExchange.h"

#include "http/Charset.h"

#include <curl/curl.h>

#include <exception>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>

HttpStatusError::HttpStatusError(int code, std::string statusLine, std::string errorText)
    : std::runtime_error(std::move(statusLine)), code_(code), errorText_(std::move(errorText)) {}

namespace {

constexpr long kMaxFollowedRedirects = 14;

void ensureCurlInitialised() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
            throw HttpTransportError(curl_easy_strerror(rc));
    });
}

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

HeaderList makeHeaders(std::initializer_list<std::string> lines) {
    curl_slist* list = nullptr;
    for (const std::string& line : lines) {
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (!grown) {
            curl_slist_free_all(list);
            throw std::bad_alloc();
        }
        list = grown;
    }
    return HeaderList(list);
}

// The code is the number after the first blank of the status line; -1 when
// there is none to read.
int statusCodeOf(std::string_view statusLine) {
    const auto blank = statusLine.find(' ');
    if (blank == std::string_view::npos) return -1;
    int code = 0;
    std::size_t digits = 0;
    for (std::size_t i = blank + 1; i < statusLine.size() && statusLine[i] >= '0' &&
                                    statusLine[i] <= '9' && digits < 9;
         ++i, ++digits)
        code = code * 10 + (statusLine[i] - '0');
    return digits == 0 ? -1 : code;
}

// What one transfer gives back. Redirect hops and interim replies each start
// with a new status line, so keeping only what follows the latest one leaves
// exactly the final reply.
struct Capture {
    bool refuse304 = false;  // abort on a 304, which curl would otherwise follow
    bool atReplyStart = true;
    std::string statusLine;
    int code = -1;
    std::string body;
    bool aborted304 = false;
    std::exception_ptr failure;
};

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& cap = *static_cast<Capture*>(user);
    const std::size_t n = size * count;
    try {
        std::string_view line(data, n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (cap.atReplyStart && line.starts_with("HTTP/")) {
            // Whatever came before belonged to a reply passed over (interim or
            // redirect). curl already drops the bodies of redirects it follows;
            // clearing here keeps the result right without leaning on that.
            cap.statusLine.assign(line);
            cap.code = statusCodeOf(line);
            cap.body.clear();
            cap.atReplyStart = false;
        } else if (line.empty()) {
            cap.atReplyStart = true;
            if (cap.refuse304 && cap.code == 304) {
                cap.aborted304 = true;
                return 0;
            }
        }
    } catch (...) {
        cap.failure = std::current_exception();
        return 0;
    }
    return n;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& cap = *static_cast<Capture*>(user);
    const std::size_t n = size * count;
    try {
        cap.body.append(data, n);
    } catch (...) {
        cap.failure = std::current_exception();
        return 0;
    }
    return n;
}

// Host names go to IPv4 only; a bracketed IPv6 literal is the one way to IPv6.
long ipResolveFor(const std::string& url) {
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    char* host = nullptr;
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
        return CURL_IPRESOLVE_V4;  // curl reports the bad address itself when it tries it
    const bool ipv6Literal = host[0] == '[';
    curl_free(host);
    return ipv6Literal ? CURL_IPRESOLVE_WHATEVER : CURL_IPRESOLVE_V4;
}

template <typename T>
void set(CURL* h, CURLoption opt, T value) {
    if (const CURLcode rc = curl_easy_setopt(h, opt, value); rc != CURLE_OK)
        throw HttpTransportError(curl_easy_strerror(rc));
}

Easy openExchange(const std::string& url, Capture& cap, char* errorBuffer) {
    ensureCurlInitialised();
    Easy h(curl_easy_init());
    if (!h) throw HttpTransportError("curl_easy_init failed");
    CURL* e = h.get();
    set(e, CURLOPT_ERRORBUFFER, errorBuffer);
    set(e, CURLOPT_URL, url.c_str());
    // The address is used exactly as given: a doubled or dotted path segment is not ours to tidy.
    set(e, CURLOPT_PATH_AS_IS, 1L);
    set(e, CURLOPT_PROTOCOLS_STR, "http");
    set(e, CURLOPT_REDIR_PROTOCOLS_STR, "http");
    set(e, CURLOPT_IPRESOLVE, ipResolveFor(url));
    set(e, CURLOPT_PROXY, "");  // an empty name also stops curl reading http_proxy and friends
    set(e, CURLOPT_NOSIGNAL, 1L);
    set(e, CURLOPT_COOKIEFILE, "");  // cookies in memory, for this handle's hops only
    set(e, CURLOPT_HEADERFUNCTION, &onHeader);
    set(e, CURLOPT_HEADERDATA, &cap);
    set(e, CURLOPT_WRITEFUNCTION, &onBody);
    set(e, CURLOPT_WRITEDATA, &cap);
    return h;
}

std::string transportMessage(CURLcode rc, const char* errorBuffer) {
    std::string message = curl_easy_strerror(rc);
    if (errorBuffer[0] != '\0' && message != errorBuffer) message += std::string(": ") + errorBuffer;
    return message;
}

enum class Outcome { Reply, NoReply };

// Runs the transfer and settles the status; on success the body is in cap.body
// unless the exchange ended without a reply text.
Outcome perform(CURL* e, Capture& cap, const char* errorBuffer, bool following) {
    const CURLcode rc = curl_easy_perform(e);
    if (cap.failure) std::rethrow_exception(cap.failure);
    if (cap.aborted304) throw HttpStatusError(304, cap.statusLine, std::string{});
    // The redirect after the last one we follow ends the fetch quietly; the
    // empty text it leaves is for the caller to judge.
    if (following && rc == CURLE_TOO_MANY_REDIRECTS) return Outcome::NoReply;
    if (rc != CURLE_OK) throw HttpTransportError(transportMessage(rc, errorBuffer));

    long code = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
    if (code == 101) return Outcome::NoReply;
    if (code >= 200 && code <= 299) return Outcome::Reply;

    const char* contentType = nullptr;
    curl_easy_getinfo(e, CURLINFO_CONTENT_TYPE, &contentType);
    throw HttpStatusError(static_cast<int>(code), cap.statusLine,
                          decodeToUtf8(cap.body, charsetOf(contentType ? contentType : "")));
}

}  // namespace

std::string fetchListText(const std::string& url) {
    Capture cap;
    cap.refuse304 = true;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    Easy h = openExchange(url, cap, errorBuffer);
    CURL* e = h.get();

    // curl puts Host first and keeps the rest in this order; nothing else goes out.
    HeaderList headers = makeHeaders({
        "Content-Type: application/json",
        "Accept: application/json",
        std::string("User-Agent: ") + kUserAgent,
    });
    set(e, CURLOPT_HTTPHEADER, headers.get());
    set(e, CURLOPT_HTTPGET, 1L);
    set(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(e, CURLOPT_FOLLOWLOCATION, 1L);
    set(e, CURLOPT_MAXREDIRS, kMaxFollowedRedirects);

    if (perform(e, cap, errorBuffer, true) == Outcome::NoReply) return {};
    const char* contentType = nullptr;
    curl_easy_getinfo(e, CURLINFO_CONTENT_TYPE, &contentType);
    return decodeToUtf8(cap.body, charsetOf(contentType ? contentType : ""));
}

std::string postUploadText(const std::string& url, std::string_view body) {
    Capture cap;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    Easy h = openExchange(url, cap, errorBuffer);
    CURL* e = h.get();

    HeaderList headers = makeHeaders({
        "Connection: keep-alive",
        "Content-Type: application/json",
        "Content-Length: " + std::to_string(body.size()),
        "Accept: application/json",
        std::string("User-Agent: ") + kUserAgent,
        "Expect:",  // never wait for a 100 Continue; the body goes straight out
    });
    set(e, CURLOPT_HTTPHEADER, headers.get());
    set(e, CURLOPT_POST, 1L);
    // The caller's text outlives the transfer, so curl sends it in place
    // rather than from a copy of a possibly large body. Never null: a null
    // body would make curl read the upload from stdin.
    set(e, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
    set(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    set(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    set(e, CURLOPT_FOLLOWLOCATION, 0L);

    if (perform(e, cap, errorBuffer, false) == Outcome::NoReply) return {};
    return decodeLegacy(cap.body);
}
