#pragma once

// Every failure of an exchange with the bus service, in two kinds: the
// service answered with a status the exchange does not accept, or something
// below HTTP went wrong. Kept apart from the exchanges themselves so that the
// layer's lower files can raise them without reaching up.

#include <stdexcept>
#include <string>
#include <utility>

// The service answered with a status the exchange does not accept.
// what() is the reply's status line exactly as received, without CR LF.
// A status line whose code cannot be read gives the code -1; curl does not
// hand such a line over, so what() is then curl's account of it and the
// error text is empty.
class HttpStatusError : public std::runtime_error {
public:
    HttpStatusError(int code, std::string statusLine, std::string errorText)
        : std::runtime_error(std::move(statusLine)), code_(code), errorText_(std::move(errorText)) {}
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
