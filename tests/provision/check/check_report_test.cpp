// The check's runner and report, with items of the test's own: what
// monitoring reads of them (the first line, the performance data, the item
// lines, the JSON and the exit status) and what the runner makes of an item
// that throws or does not answer within the limit.
#include "json/Json.h"
#include "provision/check/CheckReport.h"
#include "provision/check/CheckRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A step's work that answers only once the test lets it, long after the
// runner has given up on it. Shared with the step's thread, which the
// runner leaves running.
// Should the runner wait for it after all, the gate opens by itself much
// later, so that the test fails on what the runner reports instead of
// hanging.
struct Gate {
    // Guards open, which the test, the watchdog and the waiting steps all touch from their own
    // threads.
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    // Declared last because members are built in order: the thread starts at once and uses the
    // mutex, the condition and the flag, which must exist by then. wait_for returns false only if
    // 60 seconds pass with open still false; after a release the thread simply ends.
    std::thread watchdog{[this] {
        std::unique_lock lock(mutex);
        if (!opened.wait_for(lock, std::chrono::seconds(60), [&] { return open; })) {
            open = true;
            opened.notify_all();
        }
    }};

    // A std::thread that is destroyed unjoined ends the program. The join is quick after
    // release(); without one it lasts until the watchdog's 60 seconds are over.
    ~Gate() { watchdog.join(); }

    // The flag changes under the lock, so a waiter cannot miss it between testing it and falling
    // asleep. All are notified because the watchdog and one or more steps wait on the same
    // condition.
    void release()
    {
        const std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
};

TEST(CheckRunner, EachStepInItsOrderAThrowingOneUnknownAndAHangingOneLate)
{
    // The hanging step captures the pointer by value. Its thread may still be using the gate when
    // this test returns, and the last owner destroys it.
    auto gate = std::make_shared<Gate>();
    // Each step has a name, its work, an action and a figure's label. The last two serve when the
    // runner has to answer in the step's place: "never said" must not appear, because the first
    // step answers for itself.
    const std::vector<CheckStep> steps{
        {"first", [] { return checkItem("first", CheckState::Ok, "fine"); }, "never said", ""},
        {"hangs",
         [gate] {
             std::unique_lock lock(gate->mutex);
             gate->opened.wait(lock, [&] { return gate->open; });
             return checkItem("hangs", CheckState::Ok, "too late to count");
         },
         "see why it hangs", "hang_time"},
        {"throws", []() -> CheckItem { throw std::runtime_error("the server said no"); }, "", ""},
        {"last", [] { return checkItem("last", CheckState::Warning, "almost"); }, "", ""}};

    const auto items = runCheckSteps(steps, 1500ms);
    // Called only after the run has returned, so the hanging step cannot have answered in time. It
    // lets the abandoned thread finish.
    gate->release();

    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].name, "first");
    EXPECT_EQ(items[0].state, CheckState::Ok);
    EXPECT_EQ(items[0].text, "fine");
    EXPECT_EQ(items[0].action, "");

    EXPECT_EQ(items[1].name, "hangs");
    EXPECT_EQ(items[1].state, CheckState::Critical);
    // A late step becomes CRITICAL, and its text and its figure both give the limit, 1500 ms, as
    // seconds with three decimals. The figure has no thresholds, hence the two bare semicolons.
    EXPECT_EQ(items[1].text, "no answer within 1.500 s");
    EXPECT_EQ(items[1].action, "see why it hangs");
    ASSERT_EQ(items[1].figures.size(), 1u);
    EXPECT_EQ(figureText(items[1].figures[0]), "'hang_time'=1.500s;;");

    EXPECT_EQ(items[2].name, "throws");
    // An exception makes the item UNKNOWN and not CRITICAL, with the exception's own message as
    // its text. Neither this step nor the hanging one keeps the last from being asked.
    EXPECT_EQ(items[2].state, CheckState::Unknown);
    EXPECT_EQ(items[2].text, "the server said no");

    EXPECT_EQ(items[3].state, CheckState::Warning);
    EXPECT_EQ(items[3].text, "almost");
}

TEST(CheckRunner, TheLimitCountsFromTheRunsStartNotFromEachStep)
{
    // Two hanging steps share one deadline: the run ends one limit after it
    // began, each reported late, never two limits.
    auto gate = std::make_shared<Gate>();
    // Both steps wait at one gate, so a single release frees both. The name is captured as a bare
    // pointer that the step's thread may read after the test has ended, so it has to be a string
    // literal.
    auto hangs = [gate](const char* name) {
        return CheckStep{name,
                         [gate, name] {
                             std::unique_lock lock(gate->mutex);
                             gate->opened.wait(lock, [&] { return gate->open; });
                             return checkItem(name, CheckState::Ok, "");
                         },
                         "", ""};
    };
    // With a start an hour back and a limit of 1 s, the deadline passed 59 minutes and 59 seconds
    // ago. The text still names the limit and not the time gone by.
    const auto started = std::chrono::steady_clock::now() - 1h;
    const auto items = runCheckSteps({hangs("a"), hangs("b")}, 1s, started);
    gate->release();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].state, CheckState::Critical);
    EXPECT_EQ(items[1].state, CheckState::Critical);
    EXPECT_EQ(items[1].text, "no answer within 1.000 s");
}

// One case of the parameterised test. The name becomes part of the test's name, for which
// GoogleTest takes only letters, digits and underscores, and it must be unique in the suite.
struct Worst {
    const char* name;
    std::vector<CheckState> states;
    CheckState worst;
};

class CheckReportWorst : public testing::TestWithParam<Worst> {};

TEST_P(CheckReportWorst, TheExitStatusAndFirstLineAreTheWorstItemsState)
{
    std::vector<CheckItem> items;
    for (std::size_t i = 0; i < GetParam().states.size(); ++i)
        items.push_back(checkItem("item" + std::to_string(i), GetParam().states[i], "state " + std::to_string(i)));
    std::ostringstream out;
    const int status = writeCheckReport(items, 0.25, false, out);
    EXPECT_EQ(status, static_cast<int>(GetParam().worst));
    EXPECT_EQ(out.str().rfind(std::string("RFID STATION ") + checkStateName(GetParam().worst) + " - ", 0), 0u)
        << out.str();
}

// The order of gravity is OK, WARNING, UNKNOWN, CRITICAL, while the exit statuses are 0, 1, 3, 2.
// So the largest number is not the worst state: UNKNOWN, CRITICAL and WARNING are 3, 2 and 1, and
// the answer is 2.
INSTANTIATE_TEST_SUITE_P(
    States, CheckReportWorst,
    testing::Values(Worst{"AllOk", {CheckState::Ok, CheckState::Ok}, CheckState::Ok},
                    Worst{"WarningOverOk", {CheckState::Ok, CheckState::Warning}, CheckState::Warning},
                    Worst{"UnknownOverWarning", {CheckState::Warning, CheckState::Unknown}, CheckState::Unknown},
                    Worst{"CriticalOverUnknown",
                          {CheckState::Unknown, CheckState::Critical, CheckState::Warning},
                          CheckState::Critical},
                    Worst{"CriticalFirst", {CheckState::Critical, CheckState::Unknown}, CheckState::Critical}),
    [](const auto& info) { return std::string(info.param.name); });

// Throws with the key's name where find gives null, so that a missing key fails the test with a
// readable message. The reference points into the object and lasts only as long as it does.
const json::Value& at(const json::Value& object, std::string_view key)
{
    const json::Value* value = object.find(key);
    if (!value)
        throw std::runtime_error("no " + std::string(key));
    return *value;
}

std::vector<CheckItem> sampleItems()
{
    CheckItem server = checkItem("server", CheckState::Ok, "Firebird 3.0 answers");
    // The line breaks and the indentation after them must come out as one space, since each item
    // has one line in the report and its action another.
    CheckItem pending = checkItem("pending scans", CheckState::Warning, "2 scans wait,\n    the oldest 30 h",
                                  "press the button\n  on the station");
    pending.figures.push_back({"pending", 2, "", "", ""});
    // 108000 s are the 30 hours of the text, between the warning at 24 hours and the critical
    // limit at 72.
    pending.figures.push_back({"pending_age", 108000, "s", "86400", "259200"});
    CheckItem space = checkItem("free space", CheckState::Critical, "12 MiB free", "make room");
    // 12582912 bytes are 12 MiB. In the plugins' range syntax the colon after the number means
    // that values below it, here 1 GiB, raise the warning.
    space.figures.push_back({"free", 12582912, "B", "1073741824:", ""});
    CheckItem service = checkItem("bus service", CheckState::Critical, "no answer within 10.000 s");
    return {server, pending, space, service};
}

TEST(CheckReport, TheTextAsMonitoringPluginsReadIt)
{
    std::ostringstream out;
    const int status = writeCheckReport(sampleItems(), 1.2345, false, out);
    EXPECT_EQ(status, 2);
    // Of the two CRITICAL items the earlier one gives the summary, and "2 more" are the pending
    // scans and the bus service. Seconds have three decimals (1.2345 becomes 1.234), counts and
    // bytes none. States are padded to one width, and an item without an action gets no arrow
    // line.
    EXPECT_EQ(out.str(), "RFID STATION CRITICAL - free space: 12 MiB free (and 2 more not OK) | 'pending'=2;; "
                         "'pending_age'=108000.000s;86400;259200 'free'=12582912B;1073741824:; 'check_time'=1.234s;;\n"
                         "OK       server: Firebird 3.0 answers\n"
                         "WARNING  pending scans: 2 scans wait, the oldest 30 h\n"
                         "         -> press the button on the station\n"
                         "CRITICAL free space: 12 MiB free\n"
                         "         -> make room\n"
                         "CRITICAL bus service: no answer within 10.000 s\n");
}

TEST(CheckReport, AllOkSaysHowManyItems)
{
    std::ostringstream out;
    EXPECT_EQ(
        writeCheckReport({checkItem("a", CheckState::Ok, "x"), checkItem("b", CheckState::Ok, "y")}, 0.5, false, out),
        0);
    EXPECT_EQ(out.str().substr(0, out.str().find('\n')), "RFID STATION OK - all 2 items OK | 'check_time'=0.500s;;");
}

TEST(CheckReport, TheJsonHoldsTheSameAsTheText)
{
    std::ostringstream out;
    const int status = writeCheckReport(sampleItems(), 1.2345, true, out);
    EXPECT_EQ(status, 2);
    const std::string text = out.str();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // The first line break is also the last character, so the whole object stands on one line.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
    const json::Value root = json::parse(text);
    EXPECT_EQ(json::textOf(root, "state"), "CRITICAL");
    EXPECT_TRUE(at(root, "status").isNumber());
    EXPECT_EQ(at(root, "status").text(), "2");
    EXPECT_EQ(json::textOf(root, "summary"), "free space: 12 MiB free (and 2 more not OK)");
    EXPECT_EQ(at(root, "seconds").text(), "1.234");
    const json::Value& items = json::requireArray(at(root, "items"));
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(json::textOf(items[1], "name"), "pending scans");
    EXPECT_EQ(json::textOf(items[1], "state"), "WARNING");
    EXPECT_EQ(json::textOf(items[1], "text"), "2 scans wait, the oldest 30 h");
    EXPECT_EQ(json::textOf(items[1], "action"), "press the button on the station");
    const json::Value& perf = json::requireArray(at(root, "perfdata"));
    // Three figures come from the items and the fourth, check_time, is added by the report itself.
    ASSERT_EQ(perf.size(), 4u);
    EXPECT_EQ(json::textOf(perf[1], "label"), "pending_age");
    EXPECT_TRUE(at(perf[1], "value").isNumber());
    // The number stands here without the padding of the text report, which writes the same figure
    // as 108000.000s.
    EXPECT_EQ(at(perf[1], "value").text(), "108000");
    EXPECT_EQ(json::textOf(perf[1], "unit"), "s");
    EXPECT_EQ(json::textOf(perf[1], "warn"), "86400");
    EXPECT_EQ(json::textOf(perf[1], "crit"), "259200");
    EXPECT_EQ(json::textOf(perf[3], "label"), "check_time");
}

// A '|' in an item's text (a server's message, a file's name): monitoring
// takes whatever follows the first '|' of the first line, and any '|' of a
// later line, as performance data. Only the figures' own bar is left.
TEST(CheckReport, ABarInAnItemsTextLeavesThePerformanceDataWhole)
{
    // Bars stand in the text that reaches the first line, in an action and in the second item's
    // text, so each place where a text is printed is covered.
    CheckItem server = checkItem("server", CheckState::Critical, "the server said: a|b", "see firebird.log | tail");
    server.figures.push_back({"service_time", 0.25, "s", "", ""});
    const std::vector<CheckItem> items{server, checkItem("files", CheckState::Warning, "C:\\x|y is odd")};
    std::ostringstream out;
    writeCheckReport(items, 1.0, false, out);
    const std::string text = out.str();
    const std::string first = text.substr(0, text.find('\n'));
    // Each bar of a text becomes the broken bar, U+00A6, which looks much the same to a reader but
    // separates nothing.
    EXPECT_EQ(first, "RFID STATION CRITICAL - server: the server said: a\u00a6b (and 1 more not OK) | "
                     "'service_time'=0.250s;; 'check_time'=1.000s;;");
    EXPECT_EQ(std::count(text.begin(), text.end(), '|'), 1) << text;
    EXPECT_NE(text.find("C:\\x\u00a6y is odd"), std::string::npos) << text;
    EXPECT_NE(text.find("-> see firebird.log \u00a6 tail"), std::string::npos) << text;
    // The JSON, which monitoring reads by its keys, keeps the text as it is.
    std::ostringstream json;
    writeCheckReport(items, 1.0, true, json);
    EXPECT_NE(json.str().find("the server said: a|b"), std::string::npos) << json.str();
}

} // namespace
