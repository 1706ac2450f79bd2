#pragma once

// The station's HTTP exchanges with the bus service. Each call opens its own
// client and connection and releases them before it returns or throws; there
// is no proxy, credential or compression, by design. No exchange waits for
// ever nor takes in without bound: a connection attempt, a silent service and
// a reply body each have a limit (http/ExchangeLimits.h), and passing one ends
// the exchange with a transport error that says which.

#include "http/ExchangeLimits.h"

#include <stdexcept>
#include <string>
#include <string_view>

// The service answered with a status the exchange does not accept.
// what() is the reply's status line exactly as received, without CR LF.
// A status line whose code cannot be read gives the code -1; curl does not
// hand such a line over, so what() is then curl's account of it and the
// error text is empty.
class HttpStatusError : public std::runtime_error {
public:
    HttpStatusError(int code, std::string statusLine, std::string errorText);
    int statusCode() const { return code_; }
    // The body of the failed reply, decoded like a list reply.
    const std::string& errorText() const { return errorText_; }

private:
    int code_;
    std::string errorText_;
};

// Anything below HTTP: refused, reset, unreachable, a reply that is not HTTP,
// a limit passed. The message is the HTTP client's own, or ours for a limit.
class HttpTransportError : public std::runtime_error {
public:
    using runtime_error::runtime_error;
};

inline constexpr const char* kUserAgent = "RfidScanAutobus/1.0";

// GET for the bus and line lists, following up to 14 redirects; a 15th ends
// the exchange with an empty text. Each hop reaches its own host by its own
// address family. Returns the body decoded by the charset the reply names
// (ISO-8859-1 when it names none the system knows).
std::string fetchListText(const std::string& url, const ExchangeLimits& limits = exchangeLimits());

// POST of the upload body as HTTP/1.0; redirects are refused, not followed.
// Returns the body decoded from the legacy code page.
std::string postUploadText(const std::string& url, std::string_view body,
                           const ExchangeLimits& limits = exchangeLimits());
