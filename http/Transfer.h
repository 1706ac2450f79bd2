#pragma once

// One curl handle held for the whole of one exchange, sending one request
// per call of perform(). The redirect hops of a list fetch all go through
// it, so they share its connection and its cookies and nothing else does.
// Internal to the HTTP layer.

#include "http/HttpError.h"
#include "http/RequestAddress.h"

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

// The final reply to one request; interim replies are passed over.
struct Reply {
    std::string statusLine;  // as received, without CR LF
    int code = -1;
    std::string body;
    std::string contentType;              // "" when the reply names none
    std::optional<std::string> location;  // its first non-empty Location header
    bool switchedProtocols = false;       // a 101: nothing that follows is a reply
};

class Transfer {
public:
    // Sets up what all three exchanges share: plain HTTP only, no proxy, no
    // signals, cookies for this handle alone, and the connection limit.
    explicit Transfer(std::chrono::milliseconds connectLimit);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // For the exchange's own options: method, version, headers.
    CURL* handle() const;

    // Sends the request to the address and reads the final reply. Ends with
    // HttpTransportError when nothing moves on the connection for `silence`
    // or the body grows past `maxBody`, and with HttpStatusError (code -1)
    // when the reply's status line has no readable code. A 101 ends the
    // reply at once, without waiting for the service to close.
    Reply perform(const RequestAddress& address, std::chrono::milliseconds silence, std::size_t maxBody);

private:
    struct State;
    std::unique_ptr<State> s_;
};

// An option curl refuses is a failure of the exchange, reported like any other below HTTP.
template <typename T>
void setOption(CURL* h, CURLoption option, T value) {
    if (const CURLcode rc = curl_easy_setopt(h, option, value); rc != CURLE_OK)
        throw HttpTransportError(curl_easy_strerror(rc));
}
