#pragma once
// Reading back, without changing anything, whether a station is as the
// setup leaves it and can work: one item at a time, each with its state and,
// when not OK, what to do. Nothing here writes a file, a right, a user or a
// row; every item opens its own connections, so that items can run side by
// side and one that hangs holds up no other.
#include "db/DbConnection.h"
#include "provision/check/CheckItem.h"
#include "provision/setup/AdminLogin.h"
#include "provision/setup/SetupPlace.h"

#include <memory>
#include <optional>
#include <string>

class StationCheck {
public:
    // `admin`: the administrator's login, when given; the items that need it
    // say so without it. `stationQuery`: the station's own look-up of its
    // pending scans, prepared as the station prepares it.
    StationCheck(SetupPlace place, CheckLimits limits, std::optional<AdminLogin> admin, std::string stationQuery);

    CheckItem clientLibrary() const;
    CheckItem server() const;
    CheckItem database() const;
    CheckItem pendingLookUp() const;
    CheckItem stationLogin() const;
    CheckItem readerLogin() const;
    CheckItem everyone() const;
    CheckItem files() const;
    CheckItem group() const;
    CheckItem pending() const;
    CheckItem space() const;

private:
    // Why an item that reads the database cannot: no database, or (for the
    // station's reads) no station's login.
    std::optional<CheckItem> cannotRead(const std::string& name, bool asStation) const;
    std::unique_ptr<DbConnection> stationReads(std::string& through) const;
    CheckItem login(const std::string& name, const std::string& user, const std::string& file,
                    const std::string& wanted, const std::string& description) const;

    SetupPlace place_;
    CheckLimits limits_;
    std::optional<AdminLogin> admin_;
    std::string stationQuery_;
};
