#pragma once

// The station's HTTP exchanges with the bus service. Each call opens its own
// client and connection and releases them before it returns or throws; there
// is no proxy, credential or compression, by design. No exchange waits for
// ever nor takes in without bound: a connection attempt, a silent service and
// a reply body each have a limit (http/ExchangeLimits.h), and passing one ends
// the exchange with a transport error that says which.

#include "http/ExchangeLimits.h"
#include "http/HttpError.h"

#include <string>
#include <string_view>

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
