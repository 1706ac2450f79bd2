#pragma once
#include <stdexcept>
#include <string>

// Every failure of the database layer. The message starts with the layer's
// tags, "[Station][DB][Firebird] " for what the server or the client library
// reported, "[Station][DB] " for our own checks, so that an operator reading
// the error box knows where it came from. Callers pass the message on or put
// a prefix before it; they never parse it, and tell failures apart by kind.
// The Firebird status code is kept for the layer itself and for tests.
class DbError : public std::runtime_error {
public:
    // Decided once, where the layer translates the client's status.
    enum class Kind {
        Other,        // an SQL error, a locked row, our own checks, no client
        LoginRefused, // the server refused the user name and password
        // Nothing answers at the server's address. The client reports a
        // network that fails under an attachment it holds the same way; the
        // connection then lets go of that attachment as of a lost one.
        Unreachable,
        ConnectionLost, // the server ended the attachment, or shut down
    };

    explicit DbError(const std::string& message, Kind kind = Kind::Other, long gdsCode = 0, std::string sqlState = {})
        : std::runtime_error(message), kind_(kind), gdsCode_(gdsCode), sqlState_(std::move(sqlState))
    {
    }

    Kind kind() const noexcept { return kind_; }
    long gdsCode() const noexcept { return gdsCode_; }
    const std::string& sqlState() const noexcept { return sqlState_; }

private:
    Kind kind_;
    long gdsCode_;
    std::string sqlState_;
};

inline constexpr const char* kDbTag = "[Station][DB] ";
inline constexpr const char* kFirebirdTag = "[Station][DB][Firebird] ";
