// The setup's core against the real Firebird server: it creates Firebird
// users, so it runs only on a server that the project's scripts started,
// with users and scratch databases of its own, all dropped afterwards.
#include "json/Json.h"
#include "provision/check/CheckReport.h"
#include "provision/check/StationCheck.h"
#include "provision/check/StationCheckRun.h"
#include "provision/program/SetupLog.h"
#include "provision/report/SupportReport.h"
#include "provision/setup/ScratchStation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <sys/wait.h>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// Runs the setup twice on a station that has nothing yet. The first report must name what was
// made, the second must be empty. Between the two, the file modes are read back and statements are
// tried through the logins themselves, so the rights are proved by the server and not by what the
// report says.
TEST_F(StationSetup, ProvisionsOnceThenFindsNothingToChange)
{
    const SetupReport first = run();
    EXPECT_TRUE(contains(first.changes, "created the database")) << lines(first.changes);
    EXPECT_TRUE(contains(first.changes, "created the Firebird user " + place_.stationUser));
    EXPECT_TRUE(contains(first.changes, "created the Firebird user " + place_.readerUser));
    EXPECT_TRUE(contains(first.changes, "made the station's lock file"));
    // The table script brings an index on the state with it, so a separate index change on a fresh
    // database would mean that the look for an existing index missed it.
    EXPECT_FALSE(contains(first.changes, "added the index")) << "the table script's own index was not seen";
    EXPECT_TRUE(first.rotated.empty());

    // The station's login file and the lock file can be read by their group, 0640, while the
    // reader's login file is for its owner alone, 0600. The modes are compared exactly: one that
    // is too tight fails here just as one that is too loose.
    EXPECT_EQ(modeOf(place_.credentialsFile), 0640u);
    EXPECT_EQ(modeOf(place_.readerCredentialsFile), 0600u);
    EXPECT_EQ(modeOf(place_.lockFile), 0640u);
    // The mask 07007 keeps the setuid, setgid and sticky bits and the three bits for others. A
    // database at 0660 gives 0 and passes; one at 0664 gives 4 and fails. The bits of owner and
    // group are left out of this comparison.
    EXPECT_EQ(modeOf(place_.database) & 07007, 0u);
    EXPECT_TRUE(accessIs(place_.database, {Audience::Server, place_.group}));

    // What each login may and may not do.
    EXPECT_EQ(asReader("INSERT INTO TSCANSIONI (codice_card, data_ora) VALUES ('C1', CURRENT_TIMESTAMP)"), "");
    // An empty answer stands for a statement that the server accepted, any other text for a
    // refusal. The permitted statements are therefore compared for equality with the empty string,
    // and the forbidden ones below for inequality.
    EXPECT_EQ(asStation("SELECT id, codice_card, data_ora, stato FROM TSCANSIONI"), "");
    EXPECT_EQ(asStation("UPDATE TSCANSIONI SET stato = 'GESTITO'"), "");
    // The station's right to update covers the column stato and not the whole table: the UPDATE of
    // stato above has to pass, the same statement on codice_card has to fail. A grant on the table
    // as a whole would let both through.
    for (const char* sql : {"INSERT INTO TSCANSIONI (codice_card) VALUES ('X')", "DELETE FROM TSCANSIONI",
                            "UPDATE TSCANSIONI SET codice_card = 'X'"})
        EXPECT_NE(asStation(sql), "") << sql;
    // The reader's login adds scans and can do nothing more with them: it may not read back even
    // the id of the row it has just inserted.
    for (const char* sql : {"SELECT id FROM TSCANSIONI", "UPDATE TSCANSIONI SET stato = 'X'", "DELETE FROM TSCANSIONI"})
        EXPECT_NE(asReader(sql), "") << sql;

    // Both texts are taken before the second run and hold the passwords, so comparing them
    // afterwards also catches a password that was replaced without being reported.
    const auto stationFile = textOf(place_.credentialsFile);
    const auto readerFile = textOf(place_.readerCredentialsFile);
    const SetupReport second = run();
    EXPECT_TRUE(second.changes.empty()) << lines(second.changes);
    // What is kept is said but does not count as a change: the line is among those the run told,
    // while its list of changes stays empty.
    EXPECT_TRUE(contains(said_, "kept the existing database"));
    EXPECT_EQ(textOf(place_.credentialsFile), stationFile);
    EXPECT_EQ(textOf(place_.readerCredentialsFile), readerFile);
}

// One row of the repair test: a way to spoil a provisioned station, and what the next run must
// report and do about it. The rows are built outside the fixture and reach the station through its
// public members, so place_ and adminExec must stay public for them.
struct Damage {
    // GoogleTest finds this function by the type of its argument and prints the case's name with a
    // failing test; without it the object would be shown as raw bytes.
    friend void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }
    const char* name;
    // What is done to a provisioned station, through the fixture.
    std::function<void(StationSetup&)> apply;
    const char* change;      // part of the change the next run reports
    bool stationPasswordNew; // whether that run gives the station a new password
};

// Parameterised tests need a fixture with a parameter. A derived class keeps that away from
// StationSetup, whose plain TEST_F tests have none.
class StationSetupRepairs : public StationSetup, public ::testing::WithParamInterface<Damage> {};

// Each case goes through provision, spoil, repair and one more run. The last run must change
// nothing, which shows both that the repair was complete and that the setup recognises its own
// result as right.
TEST_P(StationSetupRepairs, WhatWasSpoiledAndNothingMoreOnTheRunAfter)
{
    run();
    // Read before the damage, because a case may delete the file or overwrite the password in it.
    const std::string before = passwordOf(place_.credentialsFile, place_.stationUser);
    GetParam().apply(*this);
    const SetupReport repair = run();
    EXPECT_TRUE(contains(repair.changes, GetParam().change)) << lines(repair.changes);
    const std::string after = passwordOf(place_.credentialsFile, place_.stationUser);
    // Checked in both directions. With the flag true the password must differ, as after a lost
    // file; with it false it must be the same, as after a stray line, because the password in use
    // was still good and replacing it would disturb a working login.
    EXPECT_EQ(after != before, GetParam().stationPasswordNew);
    EXPECT_TRUE(run().changes.empty()) << lines(said_);
    // The repaired station works as the station, and no more.
    EXPECT_EQ(asStation("SELECT id FROM TSCANSIONI"), "");
    // For the cases that granted DELETE, directly or through a role, this shows that the right is
    // really gone at the server and not merely reported as taken back.
    EXPECT_NE(asStation("DELETE FROM TSCANSIONI"), "");
}

// A new password is expected where the file no longer holds a working one or where another user
// could have read it: lost, wrong, mode 0644, foreign owner. In the other rows the password was
// neither lost nor exposed, so the run has to mend the form, the mode or the rights and keep it.
INSTANTIATE_TEST_SUITE_P(
    Cases, StationSetupRepairs,
    ::testing::Values(
        Damage{"lost file", [](StationSetup& t) { removeFile(t.place_.credentialsFile); }, "since", true},
        Damage{"wrong password",
               [](StationSetup& t) {
                   // Only the file is changed. The server still has the real password, so the two
                   // disagree and the login on file no longer works.
                   auto& p = t.place_;
                   writeFile(p.credentialsFile, credentialsText(true, p.stationUser, "NotThePassword1"));
               },
               "did not hold a working one", true},
        Damage{"stray line",
               [](StationSetup& t) {
                   auto& p = t.place_;
                   const auto text = textOf(p.credentialsFile).value();
                   writeFile(p.credentialsFile, text + "EXTRA=1\n");
                   // The mode is set again so that the extra line is the one fault of this case. A
                   // file left open to others would count as exposed and call for a new password,
                   // where this row expects the old one to be kept.
                   chmod(p.credentialsFile.c_str(), 0640);
               },
               "same password", false},
        Damage{"readable by everyone", [](StationSetup& t) { chmod(t.place_.credentialsFile.c_str(), 0644); },
               "was open to others", true},
        // Its owner may have it open with an owner's rights: never taken
        // over, but replaced, with a new password.
        Damage{"owned by another user",
               [](StationSetup& t) { ASSERT_EQ(chown(t.place_.credentialsFile.c_str(), 65534, -1), 0); },
               "was open to others", true},
        Damage{"tighter than promised", [](StationSetup& t) { chmod(t.place_.credentialsFile.c_str(), 0600); }, "set ",
               false},
        Damage{"database readable by others", [](StationSetup& t) { chmod(t.place_.database.c_str(), 0664); },
               "no access for other users", false},
        Damage{"extra right",
               [](StationSetup& t) { t.adminExec("GRANT DELETE ON TSCANSIONI TO USER " + t.place_.stationUser); },
               "and nothing else", false},
        Damage{"a role",
               [](StationSetup& t) {
                   // DELETE goes to a role and the role to the user, so the user holds no direct
                   // DELETE on the table. A look at the user's own table rights would miss it; the
                   // membership in the role has to be found as well.
                   t.adminExec("CREATE ROLE " + t.place_.stationUser + "X");
                   t.adminExec("GRANT DELETE ON TSCANSIONI TO " + t.place_.stationUser + "X");
                   t.adminExec("GRANT " + t.place_.stationUser + "X TO USER " + t.place_.stationUser);
               },
               "and nothing else", false},
        Damage{"server administrator",
               [](StationSetup& t) { t.adminExec("ALTER USER " + t.place_.stationUser + " GRANT ADMIN ROLE"); },
               "and nothing else", false},
        Damage{"creating databases",
               [](StationSetup& t) { t.adminExec("GRANT CREATE DATABASE TO USER " + t.place_.stationUser); },
               "the right to create databases", false},
        Damage{"creating tables",
               [](StationSetup& t) { t.adminExec("GRANT CREATE TABLE TO USER " + t.place_.stationUser); },
               "and nothing else", false}));

// Rotates one login at a time and reads both files after each rotation. A rotation that also
// touched the other login would cut off a program that was not meant to be given a new password.
TEST_F(StationSetup, RotationChangesThePasswordAndOnlyTheOneAsked)
{
    run();
    const std::string station = passwordOf(place_.credentialsFile, place_.stationUser);
    const std::string reader = passwordOf(place_.readerCredentialsFile, place_.readerUser);

    SetupOptions options;
    options.rotateStation = true;
    const SetupReport report = run(options);
    EXPECT_EQ(report.rotated, std::vector<std::string>{place_.stationUser});
    const std::string rotated = passwordOf(place_.credentialsFile, place_.stationUser);
    EXPECT_NE(rotated, station);
    EXPECT_EQ(passwordOf(place_.readerCredentialsFile, place_.readerUser), reader);
    // A changed file says nothing about the server, so both passwords are tried there. The old one
    // must be refused and the new one accepted; had the server not been told, it would be the
    // other way round.
    EXPECT_NE(as(place_.stationUser, station, "SELECT id FROM TSCANSIONI"), "");
    EXPECT_EQ(as(place_.stationUser, rotated, "SELECT id FROM TSCANSIONI"), "");
    EXPECT_EQ(modeOf(place_.credentialsFile), 0640u);

    // The options start afresh here. With rotateStation still set, this run would change the
    // station's password once more and the comparison with the rotated one below would fail.
    options = {};
    options.rotateReader = true;
    EXPECT_EQ(run(options).rotated, std::vector<std::string>{place_.readerUser});
    EXPECT_NE(passwordOf(place_.readerCredentialsFile, place_.readerUser), reader);
    EXPECT_EQ(passwordOf(place_.credentialsFile, place_.stationUser), rotated);
    EXPECT_EQ(asReader("INSERT INTO TSCANSIONI (codice_card) VALUES ('R')"), "");
    // A staged file left behind by either rotation would be a second copy of a password lying in
    // the folder.
    EXPECT_TRUE(leftoversIn(place_.configFolder).empty());
}

// What the program hands to the system's log of a run, as its main() does:
// each change as it is made, each rotation, the end.
TEST_F(StationSetup, TheSystemsLogHearsEachChangeAndRotationAndNoPassword)
{
    // Gathers the entries of all the runs in this test, so that the search for passwords at the
    // end covers provisioning, rotation and the idle run together.
    std::vector<LogEntry> entries;
    // Does one run with a SetupLog of its own and gives back the report with the entries of that
    // run alone. Changes arrive through the callback while the run goes on; rotations are taken
    // from the report after it has returned; the end comes last with the number of changes. The
    // checks below rely on that order.
    const auto logged = [&](const SetupOptions& options) {
        SetupLog log([&](const LogEntry& entry) {
            entries.push_back(entry);
            return std::optional<std::string>();
        });
        // The number of entries before the run marks where its own begin. With 7 present and 3
        // added, the copy taken below starts at index 7 and holds entries 7, 8 and 9.
        const std::size_t from = entries.size();
        const SetupReport report = run(options, [&](const std::string& change) { log.change(change); });
        for (const auto& user : report.rotated)
            log.rotation(user);
        log.done(report.changes.size());
        return std::make_pair(
            report, std::vector<LogEntry>(entries.begin() + static_cast<std::ptrdiff_t>(from), entries.end()));
    };
    // A field that an entry does not have gives an empty string, so a missing field shows as a
    // failed comparison with the entry's text beside it.
    const auto field = [](const LogEntry& entry, const std::string& name) {
        for (const auto& f : entry.fields)
            if (f.name == name)
                return f.value;
        return std::string();
    };

    const auto [first, firstEntries] = logged({});
    ASSERT_FALSE(first.changes.empty());
    // One entry for each change and one for the end: 5 changes make 6 entries. Creating the first
    // passwords is no rotation, so no entry for one may appear here.
    ASSERT_EQ(firstEntries.size(), first.changes.size() + 1);
    // From here on this name is the run's identifier and hides the fixture's method, so the later
    // runs in this test go through logged.
    const std::string run = field(firstEntries.front(), "RFID_SETUP_RUN");
    EXPECT_EQ(run.size(), 16u);
    for (std::size_t i = 0; i < first.changes.size(); ++i) {
        EXPECT_EQ(firstEntries[i].message, first.changes[i]);
        EXPECT_EQ(field(firstEntries[i], "RFID_SETUP_EVENT"), "change");
        EXPECT_EQ(firstEntries[i].priority, LogPriority::Info);
    }
    for (const auto& entry : firstEntries)
        EXPECT_EQ(field(entry, "RFID_SETUP_RUN"), run) << entry.message;
    EXPECT_EQ(field(firstEntries.back(), "RFID_SETUP_EVENT"), "done");
    EXPECT_EQ(field(firstEntries.back(), "RFID_CHANGES"), std::to_string(first.changes.size()));

    // These two passwords are replaced in the files by the rotation that follows. Kept here, they
    // can still be looked for in the log afterwards.
    const std::vector<std::string> before{passwordOf(place_.credentialsFile, place_.stationUser),
                                          passwordOf(place_.readerCredentialsFile, place_.readerUser)};
    SetupOptions both;
    both.rotateStation = both.rotateReader = true;
    const auto [rotated, rotatedEntries] = logged(both);
    std::vector<std::string> users;
    for (const auto& entry : rotatedEntries)
        if (field(entry, "RFID_SETUP_EVENT") == "rotation")
            users.push_back(field(entry, "RFID_USER"));
    // The comparison covers the order too: asked for both, one run rotates the station first and
    // then the reader, and logs each once.
    EXPECT_EQ(users, (std::vector<std::string>{place_.stationUser, place_.readerUser}));
    EXPECT_NE(field(rotatedEntries.front(), "RFID_SETUP_RUN"), run) << "a run of its own";

    const auto [again, againEntries] = logged({});
    // A run with nothing to do still writes its end, so the log shows that the setup was started
    // and found the station in order.
    ASSERT_EQ(againEntries.size(), 1u);
    EXPECT_EQ(againEntries[0].message, "nothing to change: this station was already provisioned");

    std::vector<std::string> secrets = before;
    secrets.push_back(passwordOf(place_.credentialsFile, place_.stationUser));
    secrets.push_back(passwordOf(place_.readerCredentialsFile, place_.readerUser));
    secrets.push_back(admin_.password);
    // The secrets are both generations of the two passwords and the administrator's own. Each is
    // looked for in the messages and in all field values, since a password could slip into either.
    for (const auto& secret : secrets) {
        // An empty text is found at position 0 of every string, and a very short one can turn up
        // by chance, so the search means something only for secrets of a certain length.
        ASSERT_GE(secret.size(), 8u);
        for (const auto& entry : entries) {
            EXPECT_EQ(entry.message.find(secret), std::string::npos) << entry.message;
            for (const auto& f : entry.fields)
                EXPECT_EQ(f.value.find(secret), std::string::npos) << f.name;
        }
    }
}

// A rotation that the server refuses must leave file and server in agreement: the text is
// unchanged, the login in it still works, and no staged file remains in the folder.
TEST_F(StationSetup, AFailedPasswordChangeLeavesTheOldFileWorking)
{
    run();
    const auto file = textOf(place_.credentialsFile);
    // A login the server takes but which may not change other users.
    const std::string weakUser = place_.stationUser + "X";
    adminExec("CREATE USER " + weakUser + " PASSWORD 'Weak12345'");
    const AdminLogin weak{weakUser, "Weak12345", "the test"};
    SetupOptions options;
    options.rotateStation = true;
    try {
        // Called directly so that the weak login can take the place of the fixture's
        // administrator. The lines it says are dropped, because what matters here is the exception
        // and the state left behind.
        provisionStation(place_, weak, options, [](const std::string&) {});
        FAIL() << "a login that may not change users rotated a password";
    } catch (const SetupFailed& e) {
        EXPECT_NE(std::string(e.what()).find("could not"), std::string::npos) << e.what();
    }
    // Both sides are optional texts, so a file that had disappeared would fail the comparison just
    // as a rewritten one would.
    EXPECT_EQ(textOf(place_.credentialsFile), file);
    EXPECT_EQ(asStation("SELECT id FROM TSCANSIONI"), "");
    EXPECT_TRUE(leftoversIn(place_.configFolder).empty()) << lines(leftoversIn(place_.configFolder));
}

// In Firebird an owner's rights do not come from grants, so revoking cannot narrow them. The setup
// could not keep its promise of a station with few rights for such a user, and has to refuse
// instead.
TEST_F(StationSetup, AUserOwningTheDatabaseOrTheTableIsRefused)
{
    // The user has to exist before the station's database does, because it is to create that
    // database itself. Creating a user needs a connection, so the statements go through another
    // database.
    TestDatabase other;
    other.exec("CREATE USER " + place_.stationUser + " PASSWORD 'Owner12345'");
    // Kept in the server's security database, even past the user: taken
    // back below, and again when the test ends however it ends.
    other.exec("GRANT CREATE DATABASE TO USER " + place_.stationUser);
    // In the first pass the user creates the database and the table, and the refusal must name the
    // database. In the second the database is made with the fixture's default login and the user
    // owns just the table, so the refusal must name that.
    for (const bool ownsDatabase : {true, false}) {
        SCOPED_TRACE(ownsDatabase ? "owner of the database" : "owner of the table");
        {
            DbConnection db(ownsDatabase ? settings(place_.database, place_.stationUser, "Owner12345")
                                         : settings(place_.database));
            db.createDatabase();
        }
        // Someone who does not own the database needs this right before the CREATE TABLE below can
        // succeed. It belongs to the database it was granted in and goes when that is dropped; the
        // owner needs no grant.
        if (!ownsDatabase)
            adminExec("GRANT CREATE TABLE TO USER " + place_.stationUser);
        {
            DbConnection db(settings(place_.database, place_.stationUser, "Owner12345"));
            DbQuery create(db, "CREATE TABLE TSCANSIONI (id INTEGER, codice_card VARCHAR(64), "
                               "data_ora TIMESTAMP, stato VARCHAR(20))");
            create.execute();
        }
        try {
            run();
            ADD_FAILURE() << "a station user owning the database or the table went through";
        } catch (const SetupFailed& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find(ownsDatabase ? "owns " + place_.database : "owns the table TSCANSIONI"),
                      std::string::npos)
                << text;
            EXPECT_NE(text.find("bypass every grant"), std::string::npos) << text;
        }
        EXPECT_FALSE(textOf(place_.credentialsFile)) << "a login file was written before the refusal";
        // The database is dropped at the end of each pass, since the next one creates its own
        // under the same path.
        DbConnection db(settings(place_.database));
        db.dropDatabase();
    }
    other.exec("REVOKE CREATE DATABASE FROM USER " + place_.stationUser);
}

// Two databases without TSCANSIONI, told apart by whether they hold any table at all. The empty
// one is completed; the one with a foreign table must raise SetupFailed and keep exactly what it
// had.
TEST_F(StationSetup, ADatabaseLeftWithoutItsTableIsFinishedAndNoOtherIsAltered)
{
    // What a run ended just after CREATE DATABASE leaves: the setup's own
    // database, holding nothing.
    {
        DbConnection db(settings(place_.database));
        db.createDatabase();
    }
    const SetupReport finished = run();
    EXPECT_TRUE(contains(finished.changes, "finished the database " + place_.database)) << lines(finished.changes);
    EXPECT_EQ(asReader("INSERT INTO TSCANSIONI (codice_card, data_ora) VALUES ('C1', CURRENT_TIMESTAMP)"), "");
    EXPECT_EQ(asStation("SELECT id, codice_card, data_ora, stato FROM TSCANSIONI"), "");
    EXPECT_TRUE(run().changes.empty()) << lines(said_);

    // A database with a table of its own but not the reader's is somebody
    // else's: refused, and left as it was.
    {
        // The finished database is replaced under the same path. The users and login files of the
        // run above stay in place, so the unknown content of the database is what the next run has
        // to stop at.
        DbConnection db(settings(place_.database));
        db.dropDatabase();
        db.createDatabase();
        DbQuery create(db, "CREATE TABLE OTHER_DATA (x INTEGER)");
        create.execute();
    }
    try {
        run();
        ADD_FAILURE() << "a database with a table of its own was changed";
    } catch (const SetupFailed& e) {
        EXPECT_NE(std::string(e.what()).find("has no table TSCANSIONI"), std::string::npos) << e.what();
    }
    DbConnection db(settings(place_.database));
    // Counts the relations that are not the server's own; COALESCE treats a missing flag as a
    // user's relation. The result 1 is OTHER_DATA alone, while 2 would mean that TSCANSIONI was
    // added before the refusal.
    DbQuery tables(db, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0");
    tables.open();
    EXPECT_EQ(tables.text(0), "1");
}

TEST_F(StationSetup, FilesStagedByAnUnfinishedRunAreSweptAndNamed)
{
    run();
    const std::string config = place_.configFolder + "/";
    // The staged names of the two login files, and some that are not: an
    // administrator's backup among them.
    const std::vector<std::string> staged = {".credentials.staged-AbC123", ".reader-credentials.staged-XyZ789"};
    // Each of these misses the staged form in one way: no staged part, the random part alone, five
    // characters at the end, seven characters, or the stem of a file that is not one of the two
    // login files. The end must be exactly six characters, as in AbC123.
    const std::vector<std::string> others = {".credentials.backup", ".credentials.AbC123", ".credentials.staged-AbC12",
                                             ".credentials.staged-AbC1234", ".other.staged-AbC123"};
    // The login written here is not one the server knows, so these files are of no use and may go.
    // A staged file that holds the server's password is kept and moved into place instead, as a
    // later test shows.
    for (const auto& name : staged)
        writeFile(config + name, "ISC_USER=X\nISC_PASSWORD=Y\n");
    for (const auto& name : others)
        writeFile(config + name, "");
    const SetupReport swept = run();
    for (const auto& name : staged)
        EXPECT_TRUE(contains(swept.changes, "removed " + config + name + ", left by a run that did not finish"))
            << lines(swept.changes);
    // The two removals must be the whole list of changes: sweeping may not bring any other repair
    // with it.
    EXPECT_EQ(swept.changes.size(), staged.size()) << lines(swept.changes);
    auto left = leftoversIn(place_.configFolder);
    // A directory is read in no fixed order, so both lists are sorted before they are compared.
    std::sort(left.begin(), left.end());
    auto expected = others;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
}

// A login files' folder that someone else made before the first run: its
// owner may still hold it open with an owner's rights whatever it is given
// now, so it is moved aside, named, and a new one made; what it held stays
// as it was, under its new name.
TEST_F(StationSetup, ALoginFolderSomeoneElseMadeIsMovedAsideNeverTakenOver)
{
    ASSERT_EQ(mkdir(place_.configFolder.c_str(), 0777), 0);
    writeFile(place_.credentialsFile, credentialsText(true, place_.stationUser, "PlantedPassword1"));
    // Giving a file to another user needs the rights of root. From here on the folder and the file
    // in it belong to someone other than the user who runs the setup, which is the condition this
    // test is about.
    for (const std::string& path : {place_.configFolder, place_.credentialsFile})
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    // The mode given to mkdir is reduced by the umask: with 022 the folder would have come out as
    // 0755. Setting 0777 explicitly makes it open to everyone whatever the umask is.
    chmod(place_.configFolder.c_str(), 0777);
    const SetupReport first = run();
    const std::string moved = "moved " + place_.configFolder + " aside to " + place_.configFolder + ".moved-aside-";
    ASSERT_TRUE(contains(first.changes, moved)) << lines(first.changes);
    std::string aside;
    // The end of the new name is not known beforehand, so the path is cut out of the change: it
    // begins after the words "aside to " and stops at the first comma. If no change matches, the
    // path stays empty and the lstat below fails.
    for (const auto& change : first.changes)
        if (change.rfind(moved, 0) == 0)
            aside = change.substr(std::string("moved " + place_.configFolder + " aside to ").size(),
                                  change.find(',') - std::string("moved " + place_.configFolder + " aside to ").size());
    struct stat st {};
    ASSERT_EQ(lstat(aside.c_str(), &st), 0) << aside;
    EXPECT_EQ(st.st_uid, 65534u) << "the folder moved aside was taken over";
    EXPECT_EQ(textOf(aside + "/credentials"), credentialsText(true, place_.stationUser, "PlantedPassword1"));
    // lstat does not follow a symbolic link, so a link left in the folder's place would be seen as
    // a link and not pass for the new folder.
    ASSERT_EQ(lstat(place_.configFolder.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid());
    // Others may enter the folder and list it; the passwords are kept from them by the modes of
    // the files inside.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // The planted file was readable and writable by its owner, so its password may not be taken
    // over as the station's.
    EXPECT_NE(passwordOf(place_.credentialsFile, place_.stationUser), "PlantedPassword1");
    EXPECT_EQ(asStation("SELECT id FROM TSCANSIONI"), "");
    EXPECT_TRUE(run().changes.empty()) << lines(said_);
}

// A run that gave the station a new password but could not move its file
// into place told the administrator to move it by hand: the next run puts
// it in place, as it was meant to be, rather than sweep the only copy of
// the password the server has away.
TEST_F(StationSetup, AStagedFileHoldingTheServersPasswordIsPutInPlace)
{
    run();
    const std::string password = passwordOf(place_.credentialsFile, place_.stationUser);
    // The end Keep01 has six characters, which makes the name one that the setup recognises as
    // staged.
    const std::string staged = place_.configFolder + "/.credentials.staged-Keep01";
    writeFile(staged, credentialsText(true, place_.stationUser, password));
    // Mode, owner and group are made those of a finished login file, so nothing but its name tells
    // this file from the one it is to replace.
    chmod(staged.c_str(), 0640);
    chown(staged.c_str(), geteuid(), getgrnam(place_.group.c_str())->gr_gid);
    // The old file, as the failed move left it.
    writeFile(place_.credentialsFile, credentialsText(true, place_.stationUser, "TheOldPassword1"));
    const SetupReport next = run();
    EXPECT_TRUE(contains(next.changes, "put " + staged + " in place as " + place_.credentialsFile))
        << lines(next.changes);
    EXPECT_EQ(passwordOf(place_.credentialsFile, place_.stationUser), password);
    // The server already has this password, so moving the file is enough. A run that swept it away
    // would find no working password left and would have to give a new one.
    EXPECT_FALSE(contains(next.changes, "new password")) << lines(next.changes);
    EXPECT_TRUE(leftoversIn(place_.configFolder).empty()) << lines(leftoversIn(place_.configFolder));
    EXPECT_EQ(asStation("SELECT id FROM TSCANSIONI"), "");
}

// A signal held while the password changes, and the move that follows
// fails: the staged file's path is said before the signal ends the
// program, where the end came first and the path was told to no one.
TEST_F(StationSetup, AHeldSignalAndAFailedMoveSayTheStagedFileFirst)
{
    // In a child, which the signal ends; this process, which has not loaded
    // the Firebird client yet, drops the child's users afterwards as its own.
    int said[2];
    // Carries the child's standard error to this process: the child writes into said[1] and the
    // parent reads from said[0]. Each side closes the end it does not use.
    ASSERT_EQ(pipe(said), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(said[0]);
        // Descriptor 2 itself is replaced, so what is printed through std::cerr and what is
        // written straight to standard error both reach the pipe, in the order in which they were
        // written.
        dup2(said[1], 2);
        try {
            run();
            SetupOptions rotate;
            rotate.rotateStation = true;
            // The callback is called in the middle of the run, which makes it a hook: by waiting
            // for one particular line, the test can interfere between the change at the server and
            // the move of the file.
            provisionStation(place_, admin_, rotate, [this](const std::string& line) {
                std::cerr << line << std::endl;
                // Said just before the move: the signal arrives, and the
                // file's place is taken by a folder, which no file is moved
                // over.
                if (line.rfind("gave the Firebird user " + place_.stationUser + " a new password", 0) == 0) {
                    // The signal is held at this point, so kill returns and the lines after it
                    // still run. If it took effect at once, the child would end here with the
                    // file's place still free and the move would not be tried.
                    kill(getpid(), SIGTERM);
                    // The file has to go first, because mkdir fails on a name that exists.
                    unlink(place_.credentialsFile.c_str());
                    mkdir(place_.credentialsFile.c_str(), 0700);
                    writeFile(place_.credentialsFile + "/in-the-way", "");
                }
            });
        } catch (const std::exception& e) {
            std::cerr << "refused: " << e.what() << std::endl;
        }
        // Reached if the signal did not end the child, which the parent then sees as a normal exit
        // and reports. _exit leaves at once, without the fixture's clean-up and without going on
        // to the remaining tests in a second process.
        _exit(0);
    }
    // The parent has to give up its own writing end before it reads. As long as that is open, read
    // does not report the end of the pipe and the loop below would wait for ever.
    close(said[1]);
    std::string text;
    char buffer[512];
    // The pipe is emptied before the child is waited for. A child with more to say than the pipe
    // holds would block in its write, and a parent already in waitpid would wait for it without
    // end.
    for (ssize_t n; (n = read(said[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(said[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child has to die of SIGTERM itself and not exit with some code, so that whoever started
    // the program can see that it was stopped by the signal.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "ended with " << status << ":\n" << text;
    const std::string stagedStem = place_.configFolder + "/.credentials.staged-";
    const auto path = text.find(place_.stationUser + "'s new password is in " + stagedStem);
    const auto stopped = text.find("stopped by SIGTERM once the new password was in place");
    ASSERT_NE(path, std::string::npos) << text;
    EXPECT_NE(text.find("move it there by hand", path), std::string::npos) << text;
    EXPECT_NE(stopped, std::string::npos) << text;
    // Both lines being present is not enough. The path has to come first, since the program ends
    // with the signal and whatever it had not yet said by then is lost.
    EXPECT_LT(path, stopped) << text;
    // And the file it names holds the password the server now has.
    const std::string staged = text.substr(text.find(stagedStem, path), stagedStem.size() + 6);
    // The path is the stem and the six characters after it, cut out of the child's own words.
    // Signing in with the password from that file shows that an administrator who follows the
    // printed advice ends up with a working login.
    EXPECT_EQ(as(place_.stationUser, passwordOf(staged, place_.stationUser), "SELECT id FROM TSCANSIONI"), "")
        << staged;
}

// The database's name is made a hard link to a foreign file. Both names lead to the same inode, so
// a chmod or chown through one would change the other; the setup has to notice the second name and
// refuse before it sets anything.
TEST_F(StationSetup, AFileThatIsNotWhatItWasLookedAtAsIsNeverChanged)
{
    run();
    // A second name of a file outside the setup's places, in the place of
    // the database: owner and mode set through it would change that file.
    const std::string outside = folder_ + "/outside";
    writeFile(outside, "not the setup's");
    // 0604 is unlike the modes expected of the setup's own files in these tests, so a change made
    // through the second name would show when the mode is read again below.
    chmod(outside.c_str(), 0604);
    const std::string aside = place_.database + ".aside";
    ASSERT_EQ(rename(place_.database.c_str(), aside.c_str()), 0);
    ASSERT_EQ(link(outside.c_str(), place_.database.c_str()), 0) << "the scratch folders are on two file systems";
    try {
        run();
        ADD_FAILURE() << "a database with a second name was changed";
    } catch (const SetupFailed& e) {
        EXPECT_NE(std::string(e.what()).find(place_.database + " has other names"), std::string::npos) << e.what();
    }
    EXPECT_EQ(modeOf(outside), 0604u);
    // The link is removed and the real database gets its name back, so the station is whole again
    // when the test ends.
    unlink(place_.database.c_str());
    ASSERT_EQ(rename(aside.c_str(), place_.database.c_str()), 0);
}

// The indexes on TSCANSIONI whose first column is STATO, by name.
std::vector<std::string> stateIndexes(DbConnection& db)
{
    // Position 0 is the first column of an index. One on (stato, id) is counted, because it serves
    // a search by stato; one on (id, stato) is not. The names are trimmed because the system
    // tables pad them with blanks.
    DbQuery query(db, "SELECT TRIM(i.RDB$INDEX_NAME) FROM RDB$INDICES i JOIN RDB$INDEX_SEGMENTS s "
                      "ON s.RDB$INDEX_NAME = i.RDB$INDEX_NAME WHERE i.RDB$RELATION_NAME = 'TSCANSIONI' "
                      "AND s.RDB$FIELD_POSITION = 0 AND TRIM(s.RDB$FIELD_NAME) = 'STATO'");
    std::vector<std::string> names;
    for (query.open(); !query.eof(); query.next())
        names.push_back(query.text(0));
    return names;
}

// Both cases begin with a table that was made without the setup. An index of any name that starts
// with the state must be accepted as it is; where there is none, the setup adds its own, and the
// second run must see it.
TEST_F(StationSetup, TheStateIndexIsAddedOnceAndNeverBesideOneThatExists)
{
    struct Case {
        const char* what;
        const char* ownIndex; // made with the table beforehand; empty: none
        std::vector<std::string> after;
    };
    for (const Case& c :
         {Case{"a table without one", "", {"TSCANSIONI_STATO"}},
          Case{"one under another name", "CREATE INDEX BY_STATE ON TSCANSIONI (stato, id)", {"BY_STATE"}}}) {
        SCOPED_TRACE(c.what);
        {
            // The reader's table as an earlier version made it, with its scans.
            DbConnection db(settings(place_.database));
            db.createDatabase();
            // The primary key brings an index too, but on id, so it does not appear in the list
            // that is compared below. The default for stato makes the row inserted next a pending
            // one, which is counted at the end.
            DbQuery(db, "CREATE TABLE TSCANSIONI (id INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
                        "codice_card VARCHAR(64), data_ora TIMESTAMP, stato VARCHAR(20) DEFAULT 'DA_GESTIRE')")
                .execute();
            if (*c.ownIndex)
                DbQuery(db, c.ownIndex).execute();
            DbQuery(db, "INSERT INTO TSCANSIONI (codice_card) VALUES ('C1')").execute();
        }
        const SetupReport first = run();
        // The expression is true for an empty text. In the first case no index was made, so the
        // change must be reported; in the second the text begins with C, so it must be absent.
        EXPECT_EQ(contains(first.changes, "added the index TSCANSIONI_STATO"), !*c.ownIndex) << lines(first.changes);
        EXPECT_TRUE(run().changes.empty()) << lines(said_);
        DbConnection db(settings(place_.database));
        EXPECT_EQ(stateIndexes(db), c.after);
        DbQuery rows(db, "SELECT COUNT(*) FROM TSCANSIONI WHERE stato = 'DA_GESTIRE'");
        rows.open();
        EXPECT_EQ(rows.text(0), "1") << "the scans were touched";
        // The next case creates its database under the same path.
        db.dropDatabase();
    }
}

// The check's items that read the database, on a provisioned station with
// one fault at a time: the fault's own item says so, the others stay OK.
TEST_F(StationSetup, TheCheckFindsEachFaultInItsOwnItem)
{
    run();
    const std::string look = "SELECT id, codice_card, data_ora, stato FROM TSCANSIONI WHERE stato = 'DA_GESTIRE'";
    using Item = CheckItem (StationCheck::*)() const;
    // Pointers to the methods let every fault be held against all seven items. Testing an item
    // just with its own fault would not show that the others stay quiet.
    const std::vector<std::pair<const char*, Item>> items{{"database", &StationCheck::database},
                                                          {"pending look-up", &StationCheck::pendingLookUp},
                                                          {"station's login", &StationCheck::stationLogin},
                                                          {"reader's login", &StationCheck::readerLogin},
                                                          {"PUBLIC", &StationCheck::everyone},
                                                          {"files", &StationCheck::files},
                                                          {"pending scans", &StationCheck::pending}};
    struct Fault {
        const char* what;
        // The two belong together: undo has to bring back the state from before apply. Anything
        // left over would show up in the items of the next fault and in the changes of the run at
        // the end.
        std::function<void()> apply, undo;
        const char* item; // empty: none
        CheckState state;
    };
    const std::string credentials = place_.credentialsFile;
    // Taken before the first fault, because one of them overwrites the file and needs the original
    // text to put back.
    const std::string kept = textOf(credentials).value_or("");
    // The first row does nothing and serves as the control: on an untouched station all seven
    // items must be OK. The others name the single item that has to report them, and how severely.
    const std::vector<Fault> faults{
        {"none", [] {}, [] {}, "", CheckState::Ok},
        {"a right added", [&] { adminExec("GRANT DELETE ON TSCANSIONI TO USER " + place_.stationUser); },
         [&] { adminExec("REVOKE DELETE ON TSCANSIONI FROM USER " + place_.stationUser); }, "station's login",
         CheckState::Critical},
        {"an old password on file",
         [&] { writeFile(credentials, credentialsText(true, place_.stationUser, "AnOldPassword1")); },
         [&] { writeFile(credentials, kept); }, "station's login", CheckState::Critical},
        {"the login file open to all", [&] { chmod(credentials.c_str(), 0644); },
         [&] { chmod(credentials.c_str(), 0640); }, "files", CheckState::Critical},
        {"a scan waiting for 30 hours",
         [&] {
             // The server works out the time by its own clock: at 12:00 on a Wednesday the scan is
             // dated 06:00 on Tuesday. The table is otherwise empty in this test, so the undo can
             // delete all its rows.
             adminExec("INSERT INTO TSCANSIONI (codice_card, data_ora) VALUES ('OLD', "
                       "DATEADD(-30 HOUR TO LOCALTIMESTAMP))");
         },
         [&] { adminExec("DELETE FROM TSCANSIONI"); }, "pending scans", CheckState::Warning},
        {"PUBLIC may read the scans", [&] { adminExec("GRANT SELECT ON TSCANSIONI TO PUBLIC"); },
         [&] { adminExec("REVOKE SELECT ON TSCANSIONI FROM PUBLIC"); }, "PUBLIC", CheckState::Warning},
        {"the look-up without its index", [&] { adminExec("DROP INDEX TSCANSIONI_STATO"); },
         [&] { adminExec("CREATE INDEX TSCANSIONI_STATO ON TSCANSIONI (stato)"); }, "pending look-up",
         CheckState::Warning},
    };
    // One object serves all the faults and is made before the first. Each item therefore has to
    // look at the station when it is called; a result remembered from an earlier call would hide
    // the fault.
    const StationCheck check(place_, {}, admin_, look);
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.what);
        fault.apply();
        for (const auto& [name, step] : items) {
            const CheckItem found = (check.*step)();
            // One side is made a std::string so that the texts are compared. Two plain character
            // pointers would be compared by address.
            const CheckState expected = name == std::string(fault.item) ? fault.state : CheckState::Ok;
            EXPECT_EQ(checkStateName(found.state), std::string(checkStateName(expected))) << name << ": " << found.text;
            // An action is advice on what to do, so it must be there for every finding and absent
            // when there is nothing to do.
            EXPECT_EQ(found.action.empty(), expected == CheckState::Ok) << name << ": " << found.action;
        }
        fault.undo();
    }
    EXPECT_TRUE(run().changes.empty()) << "the check changed something: " << lines(said_);
}

// What a collector of textfiles reads: every item of the check that the
// text report lists, with its state, read back by the Prometheus client's
// parser; a file that cannot be written makes the check UNKNOWN.
TEST_F(StationSetup, ThePrometheusFileHoldsEveryItemOfTheCheck)
{
    run();
    // This one old scan is the station's single fault. It brings the overall result to WARNING and
    // gives the count and the age checked below a known value.
    adminExec("INSERT INTO TSCANSIONI (codice_card, data_ora) VALUES ('OLD', DATEADD(-30 HOUR TO LOCALTIMESTAMP))");
    CheckOptions options;
    options.prometheusFile = folder_ + "/rfid_station.prom";
    std::ostringstream report;
    const int status =
        runStationCheck(place_, admin_, "SELECT id FROM TSCANSIONI WHERE stato = 'DA_GESTIRE'", {}, options, report);
    // The status is the number of the worst state, as monitoring plugins use it: 0 for OK, 1 for
    // WARNING, 2 for CRITICAL and 3 for UNKNOWN.
    EXPECT_EQ(status, 1) << report.str();

    // The path of the parser script is a string literal given as a macro and is joined to its
    // neighbours when this is compiled. Standard error goes into the same stream, so a complaint
    // from the parser appears in the failure message.
    FILE* pipe =
        popen(("/usr/bin/python3 " STATION_PROMETHEUS_PARSER " " + options.prometheusFile + " 2>&1").c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string parsed;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        parsed.append(buffer, n);
    // pclose gives the status of the command, which is not 0 when the script ends with an error.
    ASSERT_EQ(pclose(pipe), 0) << parsed;

    const std::map<std::string, std::string> states{
        {"OK", "0.0"}, {"WARNING", "1.0"}, {"CRITICAL", "2.0"}, {"UNKNOWN", "3.0"}};
    std::istringstream lines(report.str());
    std::string line;
    std::getline(lines, line); // the summary
    std::size_t items = 0;
    while (std::getline(lines, line)) {
        // The advice under an item is a line of its own that begins with blanks. It holds no state
        // and is not counted as an item.
        if (line.rfind("         -> ", 0) == 0)
            continue;
        const std::string state = line.substr(0, line.find(' '));
        // The state fills nine columns, enough for CRITICAL and a blank, so the name starts at
        // column 9 whatever the state is. In "WARNING  pending scans: ..." the colon is at 22, and
        // 22 - 9 gives the 13 characters of the name.
        const std::string name = line.substr(9, line.find(": ") - 9);
        ++items;
        const std::string sample =
            "sample rfid_station_item_status {\"item\": \"" + name + "\"} " + states.at(state) + "\n";
        EXPECT_NE(parsed.find(sample), std::string::npos) << sample << "not in\n" << parsed;
    }
    // Without the count, a report with no item lines would pass, since the loop above would have
    // had nothing to compare.
    EXPECT_EQ(items, 11u) << report.str();
    EXPECT_NE(parsed.find("sample rfid_station_status {} 1.0\n"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("sample rfid_station_pending_scans {} 1.0\n"), std::string::npos) << parsed;
    // Thirty hours are 108000 seconds. The last digit is left open, so an age from 108000 to
    // 108009 matches and the test has some ten seconds between the insert and the check.
    EXPECT_NE(parsed.find("sample rfid_station_oldest_pending_age_seconds {} 10800"), std::string::npos) << parsed;

    options.prometheusFile = folder_ + "/missing/rfid_station.prom";
    std::ostringstream again;
    EXPECT_EQ(
        runStationCheck(place_, admin_, "SELECT id FROM TSCANSIONI WHERE stato = 'DA_GESTIRE'", {}, options, again), 3);
    // The failure to write the file shows in the status, 3, while the summary still gives the
    // state of the station itself.
    EXPECT_EQ(again.str().rfind("RFID STATION WARNING - ", 0), 0u) << again.str();
}

// The support report of a provisioned station, opened as a helpdesk opens
// it: the check, the versions, the system's log, the files, the package;
// none of the three passwords anywhere in it; the station as it was; and
// a part that hangs left out at the report's limit.
TEST_F(StationSetup, TheSupportReportHoldsTheCheckTheVersionsAndTheLogAndNoPassword)
{
    run();
    SetupOptions rotate;
    rotate.rotateReader = true;
    run(rotate);
    // Read after the rotation, so these are the passwords in force while the report is made.
    const std::vector<std::string> secrets{passwordOf(place_.credentialsFile, place_.stationUser),
                                           passwordOf(place_.readerCredentialsFile, place_.readerUser),
                                           admin_.password};
    struct stat before[3]{};
    const std::string kept[] = {place_.credentialsFile, place_.readerCredentialsFile, place_.database};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(stat(kept[i].c_str(), &before[i]), 0);

    // The clock starts before the check, so the time that the check takes comes off what is left
    // for the report's commands.
    const auto began = std::chrono::steady_clock::now();
    const CheckedStation checked =
        checkStation(place_, admin_, "SELECT id FROM TSCANSIONI WHERE stato = 'DA_GESTIRE'", {}, CheckOptions{});
    ReportInput input;
    input.place = place_;
    input.items = checked.items;
    input.checkSeconds = checked.seconds;
    // The same findings are written out here a second time, to be compared with the check.json in
    // the archive and searched for passwords on their own.
    std::ostringstream json;
    writeCheckReport(checked.items, checked.seconds, true, json);
    const std::string checkJson = json.str();
    input.programVersion = "1.0.test";
    input.now = std::time(nullptr);
    // The argument is seven days before now, 7 times 86400 or 604800 seconds. Only the commands of
    // the result are taken; the other parts of the input are filled in by this test.
    input.commands = systemReport(input.now - 7 * 86400).commands;
    // One that never ends, and one that prints a password: the last defence.
    input.commands.push_back({"hangs.txt", "a program that hangs", {"/bin/sleep", "60"}});
    // Prints the station's real password, so the file is certain to contain a secret until the
    // report replaces it. Further down, [password] must stand in its place, which shows that the
    // file was kept and cleaned and not just left out.
    input.commands.push_back({"echo.txt", "a program that prints a password", {"/bin/echo", secrets[0]}});
    input.secrets = secrets;
    input.deadline = began + std::chrono::seconds(8);
    const std::vector<ArchiveFile> files = supportReportFiles(input);
    // The sleeping command alone would take 60 seconds. Ending within 12 shows that it was cut off
    // at the limit of 8, with 4 seconds to spare for stopping it and gathering the files.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(12)) << "past the report's limit";

    const std::string archive = folder_ + "/report.tar.gz";
    // The stream is a temporary and is closed at the end of this statement, so the file is
    // complete before tar opens it.
    std::ofstream(archive, std::ios::binary) << archiveBytes(files, ArchiveKind::TarGz, input.now);
    ASSERT_EQ(std::system(("mkdir " + folder_ + "/out && tar -xzf " + archive + " -C " + folder_ + "/out").c_str()), 0);
    std::map<std::string, std::string> found;
    // The files are kept by their bare names, so the test does not depend on the folder they sit
    // in within the archive.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_ + "/out"))
        if (entry.is_regular_file())
            found[entry.path().filename().string()] = textOf(entry.path().string()).value_or("");
    for (const char* name : {"README.txt", "check.json", "check.txt", "versions.txt", "files.txt", "log.txt",
                             "log.json", "package-verify.txt", "packages.txt", "system.txt", "hangs.txt"})
        EXPECT_EQ(found.count(name), 1u) << name;

    const json::Value check = json::parse(found["check.json"]);
    EXPECT_EQ(json::textOf(check, "state"), json::textOf(json::parse(checkJson), "state"));
    EXPECT_EQ(json::requireArray(*check.find("items")).size(), checked.items.size());
    EXPECT_NE(found["versions.txt"].find("rfid-scan-autobus-setup 1.0.test\n"), std::string::npos);
    EXPECT_NE(found["versions.txt"].find("Firebird server: OK: Firebird 3."), std::string::npos)
        << found["versions.txt"];
    EXPECT_NE(found["versions.txt"].find("Firebird client library, as the station would load it: OK: "),
              std::string::npos)
        << found["versions.txt"];
    // The access is worked out again here and must match what the report wrote down, so the
    // listing is compared with the file itself.
    EXPECT_NE(found["files.txt"].find(place_.credentialsFile + "\n  " + describeAccess(place_.credentialsFile)),
              std::string::npos)
        << found["files.txt"];
    EXPECT_NE(found["log.txt"].find("# /usr/bin/journalctl --no-pager -t rfid-scan-autobus -t rfid-scan-autobus-setup"),
              std::string::npos)
        << found["log.txt"];
    EXPECT_NE(found["package-verify.txt"].find("# /usr/bin/dpkg --verify rfid-scan-autobus"), std::string::npos);
    EXPECT_NE(found["hangs.txt"].find("# ended at its time limit"), std::string::npos) << found["hangs.txt"];
    EXPECT_NE(found["README.txt"].find("hangs.txt: ended at its time limit"), std::string::npos) << found["README.txt"];

    // The raw archive, and every file once unpacked.
    const std::string raw = textOf(archive).value_or("");
    // Text inside compressed data does not show in the raw bytes, so the unpacked files are
    // searched as well as the archive.
    for (const auto& secret : secrets) {
        ASSERT_GE(secret.size(), 8u);
        EXPECT_EQ(raw.find(secret), std::string::npos) << "a password is in the archive";
        for (const auto& [name, content] : found)
            EXPECT_EQ(content.find(secret), std::string::npos) << "a password is in " << name;
        EXPECT_EQ(checkJson.find(secret), std::string::npos) << "the check itself holds a password";
    }
    EXPECT_NE(found["echo.txt"].find("[password]"), std::string::npos) << found["echo.txt"];

    // The database's own file the server writes whenever anyone attaches
    // (its transaction counters), the check's reads too: only its mode.
    for (int i = 0; i < 3; ++i) {
        struct stat after {};
        ASSERT_EQ(stat(kept[i].c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before[i].st_mode) << kept[i];
        if (kept[i] == place_.database)
            continue;
        // The nanoseconds catch a file that was written again within the same second, even if its
        // content came out the same.
        EXPECT_EQ(after.st_mtim.tv_nsec, before[i].st_mtim.tv_nsec) << kept[i] << " was written";
        EXPECT_EQ(after.st_mtim.tv_sec, before[i].st_mtim.tv_sec) << kept[i] << " was written";
    }
    EXPECT_TRUE(run().changes.empty()) << "the report changed something: " << lines(said_);
}

// --check as monitoring runs it where no administrator's login is at hand:
// what the two logins can show of themselves is still shown, a right too
// many in the database among it; what only the administrator may read (the
// server's own rights, PUBLIC's) is said to be left out, not passed.
TEST_F(StationSetup, TheCheckWithoutTheAdministratorsLoginShowsWhatTheLoginsCan)
{
    run();
    const std::string look = "SELECT id, codice_card, data_ora, stato FROM TSCANSIONI WHERE stato = 'DA_GESTIRE'";
    // The missing administrator's login is the one difference from the check in the fault test
    // above. The items have to manage with the two logins on file.
    const StationCheck check(place_, {}, std::nullopt, look);
    using Item = CheckItem (StationCheck::*)() const;
    for (const auto& [name, step] :
         std::vector<std::pair<const char*, Item>>{{"server", &StationCheck::server},
                                                   {"database", &StationCheck::database},
                                                   {"pending look-up", &StationCheck::pendingLookUp},
                                                   {"pending scans", &StationCheck::pending}}) {
        const CheckItem found = (check.*step)();
        EXPECT_EQ(checkStateName(found.state), std::string("OK")) << name << ": " << found.text;
    }
    EXPECT_NE(check.server().text.find("Firebird 3."), std::string::npos) << check.server().text;
    for (const CheckItem& login : {check.stationLogin(), check.readerLogin()}) {
        EXPECT_EQ(login.state, CheckState::Ok) << login.name << ": " << login.text;
        EXPECT_NE(login.text.find("nothing else in this database"), std::string::npos) << login.text;
    }
    const CheckItem everyone = check.everyone();
    // The text has to say plainly that nothing was looked at, so that nobody takes the item for a
    // finding that PUBLIC has no rights.
    EXPECT_EQ(everyone.text, "not checked: no administrator's login given");

    adminExec("GRANT DELETE ON TSCANSIONI TO USER " + place_.stationUser);
    const CheckItem widened = check.stationLogin();
    EXPECT_EQ(widened.state, CheckState::Critical) << widened.text;
    // D is the letter Firebird's system tables use for the right to DELETE. The item thus names
    // the right and the table, which is what an administrator needs to revoke it.
    EXPECT_NE(widened.text.find("D:TSCANSIONI"), std::string::npos) << widened.text;
    adminExec("REVOKE DELETE ON TSCANSIONI FROM USER " + place_.stationUser);

    // Only the file is changed, so the server refuses the login in it. The finding must name that
    // file, since it is the place where the two no longer agree.
    writeFile(place_.readerCredentialsFile, credentialsText(false, place_.readerUser, "NotThePassword1"));
    const CheckItem refused = check.readerLogin();
    EXPECT_EQ(refused.state, CheckState::Critical) << refused.text;
    EXPECT_NE(refused.text.find("refuses the password in " + place_.readerCredentialsFile), std::string::npos)
        << refused.text;
}

// What PUBLIC may do, every user may do, the station among them, but other programs may depend on
// it. The setup therefore changes nothing here and names the rights in what it says: the direct
// grant by its table, the other by its role.
TEST_F(StationSetup, RightsOfPublicAreNamed)
{
    run();
    const std::string role = place_.stationUser + "X";
    adminExec("GRANT SELECT ON TSCANSIONI TO PUBLIC");
    adminExec("CREATE ROLE " + role);
    adminExec("GRANT " + role + " TO PUBLIC");
    EXPECT_TRUE(run().changes.empty());
    EXPECT_TRUE(contains(said_, "PUBLIC")) << lines(said_);
    EXPECT_TRUE(contains(said_, "rights on: TSCANSIONI")) << lines(said_);
    EXPECT_TRUE(contains(said_, role)) << lines(said_);
}

TEST_F(StationSetup, ServerAndLoginAreCheckedBeforeAnything)
{
    // A copy, so the wrong address stays out of the place that the checks further down use.
    SetupPlace nowhere = place_;
    nowhere.server = "127.0.0.1/9"; // discard: nothing listens there
    try {
        checkServerReachable(nowhere);
        FAIL() << "a port where nothing listens was taken for the server";
    } catch (const SetupFailed& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("not running on 127.0.0.1/9"), std::string::npos) << text;
        EXPECT_EQ(text.find('\n'), std::string::npos) << "not one line: " << text;
    }
    // The same two checks have to pass for the real server and login. Otherwise a function that
    // refused everything would satisfy the failing cases.
    EXPECT_NO_THROW(checkServerReachable(place_));
    EXPECT_NO_THROW(checkAdminLogin(place_, admin_));
    AdminLogin wrong = admin_;
    // Server and user stay right and the password alone is wrong, so the exception below can come
    // from the login and not from the connection.
    wrong.password += "x";
    EXPECT_THROW(checkAdminLogin(place_, wrong), SetupFailed);
}

} // namespace
