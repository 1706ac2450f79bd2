// The setup's entries read back from a real journal (see
// system_log_journal_test.cpp, whose program this is part of).
#include "platform/JournalReadBack.h"
#include "provision/program/SetupLog.h"
#include "provision/report/SupportReport.h"
#include "provision/setup/ScratchStation.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include <unistd.h>

namespace {

using SetupJournal = StationSetup;

// Runs the setup twice, the second time rotating the station's password, and logs both runs as
// they go. The journal must then hold each change in order under two run ids, one rotation entry,
// and none of the passwords.
TEST_F(SetupJournal, TheSetupsChangesAndRotationsReadBackWithNoPassword)
{
    // Without this check a missing journal would show only after entriesOf had made its fifty
    // attempts.
    ASSERT_TRUE(std::filesystem::exists(kSocket)) << "no journal listens at " << kSocket;
    SetupLog log = SetupLog::ofSystem();
    const SetupReport first = run({}, [&](const std::string& change) { log.change(change); });
    log.done(first.changes.size());
    SetupOptions rotate;
    rotate.rotateStation = true;
    // A new log object, because the run id belongs to it: the checks below expect one id within
    // the first run and another in the second.
    SetupLog second = SetupLog::ofSystem();
    const SetupReport rotated = run(rotate, [&](const std::string& change) { second.change(change); });
    for (const auto& user : rotated.rotated)
        second.rotation(user);

    ReadBack all;
    // Waits until the changes of both runs are there, since the journal may store them a little
    // later than they are sent.
    const auto changes = entriesOf(
        kSetupLogName, [](const json::Value& e) { return field(e, "RFID_SETUP_EVENT") == "change"; },
        first.changes.size() + rotated.changes.size(), all);
    std::vector<std::string> messages;
    for (const auto& entry : changes)
        messages.push_back(field(entry, "MESSAGE"));
    std::vector<std::string> expected = first.changes;
    expected.insert(expected.end(), rotated.changes.begin(), rotated.changes.end());
    EXPECT_EQ(messages, expected);
    ASSERT_FALSE(changes.empty());
    // 6 is the syslog level for information.
    EXPECT_EQ(field(changes.front(), "PRIORITY"), "6");
    EXPECT_EQ(field(changes.front(), "RFID_SETUP_RUN").size(), 16u);
    // The index is that of the first run's last change; the entries after it come from the second
    // run.
    EXPECT_EQ(field(changes.front(), "RFID_SETUP_RUN"), field(changes[first.changes.size() - 1], "RFID_SETUP_RUN"));
    EXPECT_NE(field(changes.front(), "RFID_SETUP_RUN"), field(changes.back(), "RFID_SETUP_RUN"));
    const auto rotations = entriesOf(
        kSetupLogName, [](const json::Value& e) { return field(e, "RFID_SETUP_EVENT") == "rotation"; }, 1, all);
    ASSERT_EQ(rotations.size(), 1u) << all.raw;
    EXPECT_EQ(field(rotations[0], "RFID_USER"), place_.stationUser);

    // The passwords are read from the files after the rotation, so the station's is the new one.
    for (const std::string& secret : {passwordOf(place_.credentialsFile, place_.stationUser),
                                      passwordOf(place_.readerCredentialsFile, place_.readerUser), admin_.password}) {
        // An empty string is found in any text, and a very short one could match by chance; the
        // search below means something only for a real password.
        ASSERT_GE(secret.size(), 8u);
        EXPECT_EQ(all.raw.find(secret), std::string::npos) << "a password is in the journal";
    }
}

// The support report's log, from the same journal: the setup's lines of
// the last days, with their fields.
TEST_F(SetupJournal, TheSupportReportsLogHoldsTheSetupsLines)
{
    ASSERT_TRUE(std::filesystem::exists(kSocket)) << "no journal listens at " << kSocket;
    SetupLog log = SetupLog::ofSystem();
    const SetupReport report = run({}, [&](const std::string& change) { log.change(change); });
    ASSERT_FALSE(report.changes.empty());
    ReadBack all;
    // The report is collected only once the run's last change can be read back; otherwise it might
    // be taken before the journal has the lines.
    ASSERT_EQ(
        entriesOf(
            kSetupLogName, [&](const json::Value& e) { return field(e, "MESSAGE") == report.changes.back(); }, 1, all)
            .size(),
        1u)
        << all.raw;

    ReportInput input;
    input.place = place_;
    input.now = std::time(nullptr);
    // 86400 seconds reach back one day, which takes in the run just made.
    input.commands = systemReport(input.now - 86400).commands;
    input.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string text, fields;
    // The files are picked by the end of their names because a folder name stands before the
    // slash. If one is absent, its text stays empty and the searches below fail.
    for (const auto& file : supportReportFiles(input)) {
        if (file.name.ends_with("/log.txt"))
            text = file.content;
        if (file.name.ends_with("/log.json"))
            fields = file.content;
    }
    // journalctl reads its files; the peer keeps none, so only the journal's own run shows them.
    if (std::string(std::getenv("STATION_JOURNAL_READ")).rfind("journalctl", 0) != 0)
        GTEST_SKIP() << "the journal's peer keeps no files for journalctl to read";
    // Each line is expected as name[pid]: change. The pid is this process's own because the log
    // object was used here, not in a separate program.
    for (const auto& change : report.changes)
        EXPECT_NE(text.find(std::string(kSetupLogName) + "[" + std::to_string(getpid()) + "]: " + change),
                  std::string::npos)
            << change << "\nnot in\n"
            << text;
    EXPECT_NE(fields.find("\"RFID_SETUP_EVENT\":\"change\""), std::string::npos) << fields;
}

// The program itself, as an administrator runs it: a refusal before
// anything changes.
TEST(SetupProgramJournal, ARefusalReadsBackAsAnError)
{
    ASSERT_TRUE(std::filesystem::exists(kSocket)) << "no journal listens at " << kSocket;
    // The two options contradict each other, which forces the refusal. Error output is merged so
    // that the message is caught wherever it is printed, and the empty input keeps the program
    // from waiting for a password.
    const std::string out = output(std::string(STATION_SETUP_EXECUTABLE) +
                                   " --admin-password-file /nonexistent --admin-password-stdin 2>&1 </dev/null");
    const std::string refusal =
        "give the administrator's login one way: --admin-password-file or --admin-password-stdin, not both";
    ASSERT_NE(out.find(refusal), std::string::npos) << out;
    ReadBack all;
    const auto refusals = entriesOf(
        kSetupLogName,
        [&](const json::Value& e) {
            // The whole message must match, so the journal holds the same words that the
            // administrator saw.
            return field(e, "RFID_SETUP_EVENT") == "refusal" && field(e, "MESSAGE") == refusal;
        },
        1, all);
    ASSERT_EQ(refusals.size(), 1u) << all.raw;
    // 3 is the syslog level for errors, against 6 for ordinary changes.
    EXPECT_EQ(field(refusals[0], "PRIORITY"), "3");
    EXPECT_EQ(out.find("system's log is not there"), std::string::npos) << out;
}

} // namespace
