#pragma once
// Internal to the setup's core: one run that brings a station to its
// promised state, split by what it provisions (Provisioning.cpp: the order
// of it all, the folders and the files, and the checks before it;
// ProvisioningDatabase.cpp: the database and its table;
// ProvisioningLogins.cpp: the two logins and their files;
// ProvisioningRights.cpp: what each login may do).
#include "db/DbConnection.h"
#include "provision/setup/ProgramName.h"
#include "provision/setup/Setup.h"
#include "provision/setup/StationParts.h"
#include "provision/system/SecureFile.h"

#include <string>
#include <vector>

namespace provisioning {

inline constexpr const char* kMe = kSetupProgram;

[[noreturn]] inline void fail(const std::string& text) { throw SetupFailed(text); }

} // namespace provisioning

class Provisioning {
public:
    Provisioning(const SetupPlace& place, const AdminLogin& admin, const SetupOptions& options, const SetupSay& say,
                 const SetupSay& changed);

    SetupReport run();

private:
    void changed(const std::string& text);
    // Sets the rights of an existing path when they differ, and says so.
    void bringTo(const std::string& path, const Access& access);
    // Reads back the rights of a path this run made.
    static void confirmAccess(const std::string& path, const Access& access);

    // Provisioning.cpp
    void checkPaths();
    void checkProgramFolder();
    // With `administratorsOwnIt`, an existing folder that someone else owns
    // is moved aside, never taken over.
    void ensureFolder(const std::string& path, const Access& access, const std::string& purpose,
                      bool administratorsOwnIt = false);
    void sweepStagedFiles();

    // ProvisioningDatabase.cpp
    void ensureDatabase();
    void createDatabase();
    void runSchema();
    void ensureTable();
    void checkOwners();
    void ensureIndex();

    // ProvisioningLogins.cpp
    bool userExists(const std::string& user);
    bool loginWorks(const std::string& user, const std::string& password);
    void provisionLogin(const std::string& user, const std::string& file, const Access& access, bool rotate,
                        bool forStation);
    void checkAsClients();

    // ProvisioningRights.cpp
    std::string grantsOf(const std::string& user);
    void ensureGrants(const std::string& user, const std::string& wanted, const std::vector<std::string>& grantSql,
                      const std::string& description);
    void reportPublic();

    const SetupPlace& place_;
    const AdminLogin& admin_;
    const SetupOptions& options_;
    const SetupSay& say_;
    const SetupSay& changed_;
    DbConnection adminDb_;
    SetupReport report_;
};
