// The station program itself (StationProgram.h): how it ends on a signal,
// one station per database, and presses made with real X input.
#include "StationProgram.h"

#include <atomic>
#include <mutex>

namespace {

struct SignalCase {
    // Names the case in test listings instead of dumping its bytes.
    friend void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    int signal;
    bool startUpErrorBox; // the bus list fails, so an error box is open before the window shows
};

class SignalEndsTheStation : public StationProgram, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalEndsTheStation, AsClosingItsWindowDoesWithExitStatusZero)
{
    const SignalCase& c = GetParam();
    if (c.startUpErrorBox)
        busReply = PeerReply::json(500, "Internal Server Error", "");
    startStation();
    // The box carries the program's title, the window "Form1".
    ASSERT_FALSE(windowTitled(c.startUpErrorBox ? "station" : "Form1").empty()) << "nothing showed";
    EXPECT_EQ(stationAttachments(), 1);

    kill(station->pid(), c.signal);

    EXPECT_TRUE(endedNormallyWithZero(station->waitUpTo(20s)));
    EXPECT_EQ(stationAttachments(), 0);
}

const SignalCase kSignals[] = {
    {"TermWhileIdle", SIGTERM, false},
    {"IntWhileIdle", SIGINT, false},
    {"HupWhileIdle", SIGHUP, false},
    {"TermWhileTheStartUpErrorBoxIsOpen", SIGTERM, true},
};

INSTANTIATE_TEST_SUITE_P(Signals, SignalEndsTheStation, ::testing::ValuesIn(kSignals),
                         [](const auto& info) { return std::string(info.param.name); });

struct FirstEnd {
    friend void PrintTo(const FirstEnd& c, std::ostream* os) { *os << c.name; }
    const char* name;
    int signal; // SIGKILL: a crash, which must let go of the database too
};

class ASecondStation : public StationProgram, public ::testing::WithParamInterface<FirstEnd> {};

// Two stations on one database would read the same pending scans, and
// overlapping presses would upload them twice.
TEST_P(ASecondStation, IsRefusedWithABoxWhileTheFirstRunsAndStartsOnceTheFirstHasEnded)
{
    startStation();
    ASSERT_FALSE(windowTitled("Form1").empty());
    // The name the package ships it under, beside the database's path, held
    // there by the first station (a lock elsewhere, of the user's own, would
    // not keep another operator's station off the database).
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/RFID-SCAN-AUTOBUS.FDB.lock"));
    EXPECT_TRUE(lockedByAnother(folder + "/RFID-SCAN-AUTOBUS.FDB.lock")) << "the first station holds no lock there";

    auto second = launch("second.log");
    ASSERT_TRUE(second->started());
    const std::string box = windowOf(second->pid(), "station");
    ASSERT_FALSE(box.empty()) << "the second start showed no box";
    EXPECT_TRUE(windowOf(second->pid(), "Form1", 1).empty()) << "the second start opened a window";
    EXPECT_EQ(stationAttachments(), 1) << "the second start attached to the database";
    // Its OK button, from the keyboard, as an operator closes it.
    xdotool("windowfocus --sync " + box + " key Return");
    const auto status = second->waitUpTo(20s);
    ASSERT_TRUE(status) << "the box did not end the second start";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;
    EXPECT_NE(logOf("second.log").find("è già aperta"), std::string::npos) << logOf("second.log");

    // The first one goes on as it was.
    EXPECT_FALSE(station->waitUpTo(0s)) << "the first station ended";
    EXPECT_FALSE(windowTitled("Form1", 5).empty());
    EXPECT_EQ(stationAttachments(), 1);

    kill(station->pid(), GetParam().signal);
    ASSERT_TRUE(station->waitUpTo(20s)) << "the first station did not end";
    auto third = launch("third.log");
    ASSERT_TRUE(third->started());
    EXPECT_FALSE(windowOf(third->pid(), "Form1").empty())
        << "no station starts after the first has ended: " << logOf("third.log");
    kill(third->pid(), SIGTERM);
    EXPECT_TRUE(endedNormallyWithZero(third->waitUpTo(20s)));
}

const FirstEnd kFirstEnds[] = {
    {"AfterTheFirstIsClosed", SIGTERM},
    {"AfterTheFirstCrashes", SIGKILL},
};

INSTANTIATE_TEST_SUITE_P(OneStationPerDatabase, ASecondStation, ::testing::ValuesIn(kFirstEnds),
                         [](const auto& info) { return std::string(info.param.name); });

// The Firebird client catches SIGINT and SIGTERM too, and would shut the
// station's attachment down under the press; the press must still mark every
// answered scan before the station ends.
TEST_F(StationProgram, SignalsDuringALongPressLetItFinishItsMarksFirst)
{
    const int kScans = 2000;
    addScans(kScans);
    std::atomic<bool> signalled{false};
    duringUpload = [this, &signalled] {
        kill(station->pid(), SIGTERM);
        kill(station->pid(), SIGINT);
        signalled = true;
        // A service that takes its time to answer.
        std::this_thread::sleep_for(500ms);
    };
    startStation();
    const std::string window = windowTitled("Form1");
    ASSERT_FALSE(window.empty());
    ASSERT_NO_FATAL_FAILURE(chooseFirstBusAndLine(window));
    clickTheButton(window);

    const auto status = station->waitUpTo(180s);
    EXPECT_TRUE(signalled);
    EXPECT_TRUE(endedNormallyWithZero(status));
    EXPECT_EQ(uploads(), 1u);
    EXPECT_EQ(scansIn("GESTITO"), kScans);
    EXPECT_EQ(scansIn("DA_GESTIRE"), 0);
}

// Measured fault: the second click of a double click waited while the first
// press blocked the window, then ran a second press whose "0" counters and
// "Nessuna scansione da elaborare" replaced the result just shown.
TEST_F(StationProgram, DoubleClickMakesOnePress)
{
    addScans(5);
    // The reader writes a scan while the service has the upload: a second
    // press would send it, so that it shows at the service and in the row.
    // Meanwhile the first click is the last input the station took in.
    std::mutex seenMutex;
    std::string late, firstClick, window;
    duringUpload = [&] {
        std::lock_guard lock(seenMutex);
        if (late.empty()) {
            late = db->addScan("LATE");
            firstClick = lastInputTakenIn(window);
        }
    };
    startStation();
    window = windowTitled("Form1");
    ASSERT_FALSE(window.empty());
    ASSERT_NO_FATAL_FAILURE(chooseFirstBusAndLine(window));

    clickTheButton(window, "click --repeat 2 --delay 120 1");
    // The test's database connection serves one thread at a time: the
    // service's, until it has written the scan.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(seenMutex);
        return !firstClick.empty();
    })) << "the upload never came";
    ASSERT_TRUE(eventually([&] { return scansIn("GESTITO") == 5; })) << "the press did not mark its scans";
    // The second click is taken in once the press has ended; whatever it
    // started has run by the time two later keys are taken in too.
    std::string taken = firstClick;
    ASSERT_TRUE(eventually([&] { return (taken = lastInputTakenIn(window)) != firstClick; }))
        << "the second click was never taken in";
    ASSERT_TRUE(inputHandled(window, taken));
    EXPECT_EQ(uploads(), 1u) << "a second press ran";
    EXPECT_EQ(db->stateOf(late), "DA_GESTIRE");
    EXPECT_TRUE(windowTitled("station", 0).empty()) << "a second press ran and refused";

    // A click made now, the press over, is a press of its own.
    clickTheButton(window);
    ASSERT_TRUE(eventually([&] { return uploads() == 2 && db->stateOf(late) == "GESTITO"; }))
        << "a fresh click did nothing";
    const auto requests = peer->requests();
    const json::Value data = *json::parse(requests.back().body).find("data");
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(json::textOf(data[0], "id"), late);

    kill(station->pid(), SIGTERM);
    EXPECT_TRUE(endedNormallyWithZero(station->waitUpTo(20s)));
}

} // namespace
