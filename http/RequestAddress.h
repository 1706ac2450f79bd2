#pragma once

// Where one request of an exchange goes. Internal to the HTTP layer.

#include <string>

struct RequestAddress {
    // The address handed to curl; it never carries a user or password, so
    // curl never sends an Authorization header of its own making.
    std::string url;
    // Host names go to IPv4 only; a bracketed IPv6 literal is the one way to
    // IPv6. Decided for each address, so a redirect may cross families.
    bool ipv6Literal = false;
    // The value of the request's Host header: the host, then a colon and the
    // port unless the port is 80; an IPv6 literal keeps its brackets. Empty
    // when the address cannot be read, which curl then reports.
    std::string host;
};

// The address of an exchange's first request. An address curl cannot read
// is passed on unchanged, for curl to report when it tries it.
RequestAddress requestAddress(const std::string& url);

// The address a redirect's Location names, resolved against the address of
// the request it answered, the way curl resolves the locations it follows.
// Throws HttpTransportError when the location cannot be used.
RequestAddress redirectTarget(const RequestAddress& from, const std::string& location);
