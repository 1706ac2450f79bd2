// What the setup hands to the system's log, through a log of the test's
// own: one run's entries tied together, what each tells of, and a system's
// log that takes none of them.
#include "provision/program/SetupLog.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Makes the fields reachable by name whatever their order. A name given twice keeps its last
// value, and a missing one reads as an empty string.
std::map<std::string, std::string> fieldsOf(const LogEntry& entry)
{
    std::map<std::string, std::string> fields;
    for (const auto& field : entry.fields)
        fields[field.name] = field.value;
    return fields;
}

TEST(SetupLog, OneRunsEntriesTiedByTheRunAndSayingWhatEachTellsOf)
{
    std::vector<LogEntry> entries;
    // An absent result tells SetupLog that the entry was taken; a string would be the reason why
    // it was not.
    const auto record = [&](const LogEntry& entry) {
        entries.push_back(entry);
        return std::optional<std::string>();
    };
    SetupLog log(record);
    log.change("created the group rfid-station");
    log.rotation("RFID_READER");
    log.refusal("the Firebird server is not running");
    log.done(2);
    // A second object on the same recorder stands for a second run of the setup, so its entry
    // lands behind the first run's four.
    SetupLog next(record);
    next.done(0);

    // Stops the case on a wrong count, since the lines below index up to entries[4].
    ASSERT_EQ(entries.size(), 5u);
    const std::string run = fieldsOf(entries[0])["RFID_SETUP_RUN"];
    EXPECT_EQ(run.size(), 16u);
    const std::pair<const char*, LogPriority> expected[] = {{"change", LogPriority::Info},
                                                            {"rotation", LogPriority::Info},
                                                            {"refusal", LogPriority::Error},
                                                            {"done", LogPriority::Info}};
    // Covers the first run's entries alone; the fifth must carry another run's mark and is
    // compared further down.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(fieldsOf(entries[i])["RFID_SETUP_RUN"], run) << i;
        EXPECT_EQ(fieldsOf(entries[i])["RFID_SETUP_EVENT"], expected[i].first) << i;
        EXPECT_EQ(entries[i].priority, expected[i].second) << i;
    }
    EXPECT_EQ(entries[0].message, "created the group rfid-station");
    EXPECT_EQ(entries[1].message, "gave RFID_READER a new password");
    EXPECT_EQ(fieldsOf(entries[1])["RFID_USER"], "RFID_READER");
    EXPECT_EQ(entries[3].message, "done: 2 change(s)");
    EXPECT_EQ(fieldsOf(entries[3])["RFID_CHANGES"], "2");
    EXPECT_EQ(entries[4].message, "nothing to change: this station was already provisioned");
    EXPECT_NE(fieldsOf(entries[4])["RFID_SETUP_RUN"], run) << "a run of its own";
    EXPECT_FALSE(log.missing());
}

TEST(SetupLog, ASystemsLogThatTakesNothingIsNamedOnceWithItsFirstReason)
{
    int asked = 0;
    // Each refusal has its own number, so the two entries give "reason 1" and "reason 2" and the
    // test can tell which one was kept.
    SetupLog log([&](const LogEntry&) { return std::optional<std::string>("reason " + std::to_string(++asked)); });
    log.change("created the group rfid-station");
    log.done(1);
    // A refused first entry must not make the log give up: the second is handed over too.
    EXPECT_EQ(asked, 2) << "every entry is still offered";
    ASSERT_TRUE(log.missing());
    EXPECT_EQ(*log.missing(), "reason 1");
}

} // namespace
