#pragma once
#include "db/FirebirdHandle.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Firebird {
class IAttachment;
}
class DbError;

struct DbSetting {
    std::string name;
    std::string value;
};

// A connection to a Firebird database through the client's own C++
// interface, configured by an ordered list of named settings:
//   Server, Database, User_Name, Password, Protocol, Port, DriverID.
// Names are matched without regard to case. The connection opens on demand
// (a statement run while it is closed opens it) and never asks anyone for a
// login: user and password come from the settings alone.
class DbConnection {
public:
    DbConnection();
    explicit DbConnection(std::vector<DbSetting> settings);
    ~DbConnection();
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    const std::vector<DbSetting>& settings() const { return settings_; }
    // The value of a setting, empty when there is none.
    std::string setting(std::string_view name) const;
    // Replaces the value of the setting where it stands (the first one of
    // that name) or appends it. The open attachment was made with the old
    // settings, so the connection is closed first.
    void setSetting(std::string_view name, std::string value);

    void open();  // no-op when open; throws DbError
    void close(); // never throws
    bool connected() const { return attachment_ != nullptr; }

    // For statements of this layer: the attachment, opened if needed, and a
    // counter that changes whenever a new attachment is made, so that a
    // statement prepared on an earlier one prepares itself again.
    Firebird::IAttachment* attachment();
    std::uint64_t generation() const { return generation_; }

    // Forgets an attachment that the server no longer serves (an error of
    // the kind ConnectionLost or Unreachable), so that the next statement
    // connects afresh instead of failing on a dead handle for the rest of
    // the run. Statements that still hold handles on it keep their own
    // reference to it, so those handles go on failing with the server's
    // words until released.
    void dropIfLost(const DbError& error);

    // Creates a new, empty database file at the path of the Database
    // setting and leaves the connection open on it. Deployment and test
    // tools use it; the station itself never creates its database.
    void createDatabase();
    // Removes the database file this connection is open on (tools, tests).
    void dropDatabase();

private:
    std::vector<unsigned char> buildDpb() const;
    std::string connectString() const;
    void attach(bool create);

    std::vector<DbSetting> settings_;
    fbapi::Held<Firebird::IAttachment> attachment_;
    std::uint64_t generation_ = 0;
};

// The station's settings for its scan database, in their stored order. The
// user name and password are supplied by the deployment the way Firebird
// clients conventionally receive them (ISC_USER, ISC_PASSWORD); the user
// defaults to the administrator account.
std::vector<DbSetting> stationDbSettings();
