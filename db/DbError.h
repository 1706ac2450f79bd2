#pragma once
#include <stdexcept>
#include <string>

// Every failure of the database layer. The message starts with the layer's
// tags, "[Station][DB][Firebird] " for what the server or the client library
// reported, "[Station][DB] " for our own checks, so that an operator reading
// the error box knows where it came from. Callers pass the message on or put
// a prefix before it; they never parse it. The Firebird status code is kept
// for the layer itself (to notice a lost connection) and for tests.
class DbError : public std::runtime_error {
public:
    explicit DbError(const std::string& message, long gdsCode = 0, std::string sqlState = {})
        : std::runtime_error(message), gdsCode_(gdsCode), sqlState_(std::move(sqlState)) {}

    long gdsCode() const noexcept { return gdsCode_; }
    const std::string& sqlState() const noexcept { return sqlState_; }

private:
    long gdsCode_;
    std::string sqlState_;
};

inline constexpr const char* kDbTag = "[Station][DB] ";
inline constexpr const char* kFirebirdTag = "[Station][DB][Firebird] ";
