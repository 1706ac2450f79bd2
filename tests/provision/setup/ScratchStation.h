/*
 * Gives each test a station of its own on a live Firebird server and takes it away again. SetUp
 * decides whether the test may run at all, then fills a SetupPlace with names and paths unique to
 * the test; nothing is provisioned until the test calls run(). After that, statements can be tried
 * as the administrator, the station or the reader, the last two with the passwords found in the
 * credentials files the setup wrote. TearDown drops users, database and files, and acts only when
 * SetUp got to its end.
 */
#pragma once
// A scratch station provisioned by the setup's core against the real
// Firebird server: users and a database of the test's own, all dropped
// afterwards; only on a server that the project's scripts started, and as
// root. The program that includes it defines STATION_FIREBIRD_SCRIPT and
// STATION_SCHEMA_SQL.
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/DbQuery.h"
#include "platform/SmallFile.h"
#include "provision/system/SecureFile.h"
#include "provision/setup/AdminLogin.h"
#include "provision/setup/LoginFileText.h"
#include "provision/setup/NewPassword.h"
#include "provision/setup/Setup.h"
#include "provision/setup/StationParts.h"
#include "support/TestDatabase.h"
#include "support/TestSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

// The file's text; absent when it cannot be read (or is not there).
inline std::optional<std::string> textOf(const std::string& path)
{
    SmallFile file = readSmallFile(path);
    if (file.outcome != SmallFile::Outcome::Read)
        return std::nullopt;
    // The move is written out because a member of a local is not moved on return by itself.
    return std::move(file.text);
}

inline std::string lines(const std::vector<std::string>& items)
{
    std::string text;
    for (const auto& item : items)
        text += item + "\n";
    return text;
}

// Looks for the part inside each single item, so text spread over two items is not found, and an
// empty list contains nothing.
inline bool contains(const std::vector<std::string>& items, const std::string& part)
{
    for (const auto& item : items)
        if (item.find(part) != std::string::npos)
            return true;
    return false;
}

inline void writeFile(const std::string& path, const std::string& text)
{
    FILE* f = fopen(path.c_str(), "w");
    fputs(text.c_str(), f);
    fclose(f);
}

// Derive from it or use it with TEST_F. Its members are public, so helpers outside the class can
// reach the place and the login too.
class StationSetup : public ::testing::Test {
public:
    void SetUp() override
    {
        // This comes before anything is created: GTEST_SKIP returns from SetUp here, and ready_
        // stays false, so TearDown touches nothing on a server that is not the project's.
        if (std::system(STATION_FIREBIRD_SCRIPT " --owned") != 0)
            GTEST_SKIP() << "the server on 127.0.0.1:3050 was not started by scripts/firebird-server: this test "
                            "creates Firebird users, which it does only on a server of the project's own";
        if (geteuid() != 0)
            GTEST_SKIP() << "the setup sets owners of files: run as root";
        ensureFirebirdCredentials();
        admin_.user = std::getenv("ISC_USER") ? std::getenv("ISC_USER") : "SYSDBA";
        admin_.password = std::getenv("ISC_PASSWORD") ? std::getenv("ISC_PASSWORD") : "";
        admin_.source = "the test";

        // Process id and counter together keep names apart between test programs and between tests
        // of one program: process 4711's second test gets the tag 4711_1 and the user
        // RFIDT4711_1_S.
        static int counter = 0;
        const std::string tag = std::to_string(processId()) + "_" + std::to_string(counter++);
        char folder[] = "/tmp/station-setup-test.XXXXXX";
        ASSERT_TRUE(mkdtemp(folder));
        folder_ = folder;
        place_.database = TestDatabase::scratchFolder() + "/setup" + tag + ".fdb";
        // The setup and the station reach the database under the same path here.
        place_.stationDatabase = place_.database;
        place_.lockFile = place_.database + ".lock";
        place_.schemaFile = STATION_SCHEMA_SQL;
        place_.configFolder = folder_ + "/config";
        place_.credentialsFile = place_.configFolder + "/credentials";
        place_.readerCredentialsFile = place_.configFolder + "/reader-credentials";
        const group* own = getgrgid(getegid());
        ASSERT_TRUE(own);
        place_.group = own->gr_name; // an existing group: the test makes none
        place_.stationUser = "RFIDT" + tag + "_S";
        place_.readerUser = "RFIDT" + tag + "_R";
        // Set last, so that a SetUp left early by a skip or a failed ASSERT is not followed by a
        // cleanup with half-filled names.
        ready_ = true;
    }

    void TearDown() override
    {
        if (!ready_)
            return;
        try {
            // Users live in the server's security database: any database of
            // the test's own reaches them, whether or not the setup made its.
            TestDatabase any;
            // The third name covers a test that makes a further user, called like the station's
            // with an X added.
            for (const auto& user : {place_.stationUser, place_.readerUser, place_.stationUser + "X"}) {
                // The right to create databases outlives its user.
                for (const std::string& sql : {"REVOKE CREATE DATABASE FROM USER " + user, "DROP USER " + user}) {
                    // Each statement has its own try, because a user or a right that this test did
                    // not create is an ordinary error here and must not keep the remaining ones
                    // from being dropped.
                    try {
                        any.exec(sql);
                    } catch (const DbError&) {
                    }
                }
            }
            // Connects as the administrator. When the setup made no database this throws, and the
            // handler below removes whatever file there may be.
            DbConnection db(settings(place_.database));
            db.dropDatabase();
        } catch (const DbError&) {
            removeFile(place_.database);
        }
        // The lock file lies beside the database and not in folder_, so the removal below would
        // miss it.
        removeFile(place_.lockFile);
        std::system(("rm -rf '" + folder_ + "'").c_str());
    }

    // Without a user the administrator's login is used, and a password passed along is ignored.
    std::vector<DbSetting> settings(const std::string& database, const std::string& user = {},
                                    const std::string& password = {}) const
    {
        return {{"Server", "127.0.0.1"},
                {"Database", database},
                {"User_Name", user.empty() ? admin_.user : user},
                {"Password", user.empty() ? admin_.password : password},
                {"Protocol", "TCPIP"},
                {"Port", "3050"}};
    }

    SetupReport run(SetupOptions options = {}, const SetupSay& changed = {})
    {
        // What is kept is the last run's output alone, so a test that provisions twice can look at
        // the second run by itself.
        said_.clear();
        return provisionStation(
            place_, admin_, options, [this](const std::string& line) { said_.push_back(line); }, changed);
    }

    // Opens a connection for the one statement. A DbError is not caught here and fails the test
    // that called it.
    void adminExec(const std::string& sql)
    {
        DbConnection db(settings(place_.database));
        DbQuery query(db, sql);
        query.execute();
    }

    // A missing file and a file without this user both give an empty password.
    std::string passwordOf(const std::string& file, const std::string& user)
    {
        return passwordIn(textOf(file).value_or(""), user).value_or("");
    }

    // Runs a statement as a user; empty when it worked, else the error.
    std::string as(const std::string& user, const std::string& password, const std::string& sql)
    {
        try {
            DbConnection db(settings(place_.database, user, password));
            DbQuery query(db, sql);
            // Tells queries by the word SELECT in capitals at the very start; a statement written
            // otherwise is executed, not opened. No row is fetched, so this shows whether the user
            // may run it and not what it returns.
            if (sql.rfind("SELECT", 0) == 0)
                query.open();
            else
                query.execute();
            return {};
        } catch (const DbError& e) {
            return e.what();
        }
    }
    // The password is read from the file at every call, so after a rotation the new one is used
    // without further ado.
    std::string asStation(const std::string& sql)
    {
        return as(place_.stationUser, passwordOf(place_.credentialsFile, place_.stationUser), sql);
    }
    std::string asReader(const std::string& sql)
    {
        return as(place_.readerUser, passwordOf(place_.readerCredentialsFile, place_.readerUser), sql);
    }

    static unsigned modeOf(const std::string& path)
    {
        // lstat looks at a link itself and not at its target. The structure starts zeroed, so a
        // path that does not exist gives mode 0.
        struct stat st {};
        lstat(path.c_str(), &st);
        // Keeps the permissions with the setuid, setgid and sticky bits and drops the file type:
        // 0100640 becomes 0640.
        return st.st_mode & 07777;
    }

    // Collects the names that start with a dot, apart from the folder itself and its parent. A
    // folder that cannot be opened gives an empty list.
    std::vector<std::string> leftoversIn(const std::string& folder)
    {
        std::vector<std::string> names;
        if (DIR* dir = opendir(folder.c_str())) {
            while (const dirent* entry = readdir(dir))
                if (entry->d_name[0] == '.' && std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                    names.push_back(entry->d_name);
            closedir(dir);
        }
        return names;
    }

    bool ready_ = false;
    AdminLogin admin_;
    SetupPlace place_;
    std::string folder_;
    // The lines the last run() reported, in their order.
    std::vector<std::string> said_;
};
