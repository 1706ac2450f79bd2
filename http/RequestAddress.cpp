#include "http/RequestAddress.h"

#include "http/HttpError.h"

#include <curl/curl.h>

#include <memory>
#include <new>
#include <optional>

namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

// The flags curl itself reads a request address with; the path as given,
// dots and doubled slashes included.
constexpr unsigned kReadFlags = CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS;
// The flags curl resolves a followed Location with.
constexpr unsigned kLocationFlags = CURLU_URLENCODE | CURLU_ALLOW_SPACE | CURLU_PATH_AS_IS;

Url newUrl() {
    Url u(curl_url());
    if (!u) throw std::bad_alloc();
    return u;
}

std::optional<std::string> partOf(CURLU* u, CURLUPart part, unsigned flags = 0) {
    char* value = nullptr;
    if (curl_url_get(u, part, &value, flags) != CURLUE_OK) return std::nullopt;
    std::string text(value);
    curl_free(value);
    return text;
}

bool hasPart(CURLU* u, CURLUPart part) { return partOf(u, part).has_value(); }

// The host as curl connects to it (a name with letters beyond ASCII in its
// IDNA form where curl has IDNA), and the port unless it is HTTP's own.
std::string hostHeaderValue(CURLU* u) {
    std::optional<std::string> host = partOf(u, CURLUPART_HOST, CURLU_PUNYCODE);
    if (!host) host = partOf(u, CURLUPART_HOST);
    const std::optional<std::string> port = partOf(u, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!host || !port) return {};
    return *port == "80" ? *host : *host + ":" + *port;
}

bool isIpv6Literal(CURLU* u) {
    char* host = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &host, 0) != CURLUE_OK) return false;
    const bool literal = host[0] == '[';
    curl_free(host);
    return literal;
}

// Drops user, password and login options, and writes the address out again.
std::string withoutCredentials(CURLU* u) {
    for (CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS}) curl_url_set(u, part, nullptr, 0);
    char* text = nullptr;
    if (const CURLUcode rc = curl_url_get(u, CURLUPART_URL, &text, 0); rc != CURLUE_OK)
        throw HttpTransportError(curl_url_strerror(rc));
    std::string url(text);
    curl_free(text);
    return url;
}

bool hasCredentials(CURLU* u) {
    return hasPart(u, CURLUPART_USER) || hasPart(u, CURLUPART_PASSWORD) || hasPart(u, CURLUPART_OPTIONS);
}

}  // namespace

RequestAddress requestAddress(const std::string& url) {
    Url u = newUrl();
    if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), kReadFlags) != CURLUE_OK) return {url, false, {}};
    // Written out again only when there is something to drop, so that an
    // ordinary address reaches curl exactly as given.
    return {hasCredentials(u.get()) ? withoutCredentials(u.get()) : url, isIpv6Literal(u.get()),
            hostHeaderValue(u.get())};
}

RequestAddress redirectTarget(const RequestAddress& from, const std::string& location) {
    Url u = newUrl();
    CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, from.url.c_str(), kReadFlags);
    if (rc == CURLUE_OK) rc = curl_url_set(u.get(), CURLUPART_URL, location.c_str(), kLocationFlags);
    if (rc != CURLUE_OK)
        throw HttpTransportError(std::string("Redirect to an unusable location: ") + curl_url_strerror(rc));
    return {withoutCredentials(u.get()), isIpv6Literal(u.get()), hostHeaderValue(u.get())};
}
