// The check's report in the Prometheus text format, read back by the
// Prometheus client's own parser (Debian's python3-prometheus-client), and
// the file it goes to, which a collector may read at any moment.
#include "provision/check/PrometheusReport.h"
#include "provision/system/WholeFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#ifndef STATION_PROMETHEUS_PARSER
#error "STATION_PROMETHEUS_PARSER names tests/provision/check/prometheus_parse.py"
#endif

namespace {

// A folder of the test's own, removed with all in it.
struct Folder {
    Folder()
    {
        // mkdtemp writes the folder's real name over the X's, so this has to be an array of its
        // own and not a pointer to a literal.
        char name[] = "/tmp/prometheus-test.XXXXXX";
        path = mkdtemp(name);
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string path;
};

// Runs the command through the shell and gathers what it prints. The status is pclose's, 0 for a
// command that ended well, or -1 if no pipe could be opened, in which case the loop reads nothing.
std::string output(const std::string& command, int& status)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    for (std::size_t n; pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    status = pipe ? pclose(pipe) : -1;
    return out;
}

// What the client's parser read in the text: its lines, "family ..." and
// "sample ..." (prometheus_parse.py).
std::set<std::string> parsed(const std::string& text, const Folder& folder)
{
    const std::string file = folder.path + "/check.prom";
    // The stream is a temporary that closes at the end of this statement, so the text is fully
    // written before the parser opens the file.
    std::ofstream(file, std::ios::binary) << text;
    int status = 0;
    // The parser's error output is joined to its normal output, so that a refused text shows its
    // reason in the failure message.
    const std::string out = output("/usr/bin/python3 " STATION_PROMETHEUS_PARSER " " + file + " 2>&1", status);
    EXPECT_EQ(status, 0) << out << "\nin:\n" << text;
    // A set drops order and repeats, so count() below can only give 0 or 1.
    std::set<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.insert(line);
    return lines;
}

std::vector<CheckItem> sampleItems()
{
    CheckItem server = checkItem("server", CheckState::Ok, "Firebird 3.0.11 answers");
    CheckItem pending = checkItem("pending scans", CheckState::Warning, "2 scans wait");
    pending.figures.push_back({"pending", 2, "", "", ""});
    pending.figures.push_back({"oldest_pending_age", 108000, "s", "86400", "259200"});
    CheckItem space = checkItem("free space", CheckState::Critical, "12 MiB free");
    space.figures.push_back({"free_space", 12582912, "B", "1073741824:", ""});
    CheckItem service = checkItem("bus service", CheckState::Unknown, "not checked");
    service.figures.push_back({"service_time", 0.004, "s", "", ""});
    // Names as an item may have them: a quote, a backslash, a line break.
    CheckItem odd = checkItem("the \"odd\" one\\\nhere", CheckState::Ok, "");
    return {server, pending, space, service, odd};
}

// A fixed moment in milliseconds: the report must give it in seconds with the fraction kept, as
// 1799070617.66.
const auto kAt = std::chrono::system_clock::time_point(std::chrono::milliseconds(1799070617660));

TEST(PrometheusReport, EveryItemsStateAndEveryFigureInBaseUnitsAsTheClientsParserReadsThem)
{
    Folder folder;
    const auto lines = parsed(prometheusText(sampleItems(), 1.25, kAt), folder);
    const std::vector<std::string> expected{
        "sample rfid_station_status {} 2.0",
        R"(sample rfid_station_item_status {"item": "server"} 0.0)",
        R"(sample rfid_station_item_status {"item": "pending scans"} 1.0)",
        R"(sample rfid_station_item_status {"item": "free space"} 2.0)",
        R"(sample rfid_station_item_status {"item": "bus service"} 3.0)",
        R"(sample rfid_station_item_status {"item": "the \"odd\" one\\\nhere"} 0.0)",
        "sample rfid_station_pending_scans {} 2.0",
        "sample rfid_station_oldest_pending_age_seconds {} 108000.0",
        "sample rfid_station_free_space_bytes {} 12582912.0",
        "sample rfid_station_service_time_seconds {} 0.004",
        "sample rfid_station_check_duration_seconds {} 1.25",
        "sample rfid_station_check_timestamp_seconds {} 1799070617.66",
        "family rfid_station_item_status gauge Each item of rfid-scan-autobus-setup --check (0 OK, 1 WARNING, 2 "
        "CRITICAL, 3 UNKNOWN).",
        "family rfid_station_free_space_bytes gauge Free space where the database lies.",
    };
    // The list of all lines is built by a lambda called on the spot, and only on failure, since
    // GoogleTest evaluates the streamed message only then.
    for (const auto& line : expected)
        EXPECT_EQ(lines.count(line), 1u) << line << "\nnot among:\n"
                                         << [&] {
                                                std::string all;
                                                for (const auto& l : lines)
                                                    all += l + "\n";
                                                return all;
                                            }();
    // Nothing more than those: a family and its one sample per figure.
    std::size_t samples = 0;
    // The comparison adds 1 for a line that begins with "sample " and 0 for a family's line.
    for (const auto& line : lines)
        samples += line.rfind("sample ", 0) == 0;
    // One overall status, five items, four figures of the items, the duration and the timestamp
    // make 12.
    EXPECT_EQ(samples, 12u);
}

TEST(PrometheusReport, AFiguresNameIsItsLabelAndUnitAndOnlyOnce)
{
    struct Case {
        CheckFigure figure;
        const char* name;
    };
    // Seconds and bytes add their unit to the name and a figure without a unit adds none.
    // "pending" and "check_time" have names of their own, and characters that a metric's name may
    // not hold, here a space and a hyphen, become underscores.
    const Case cases[] = {
        {{"free_space", 1, "B", "", ""}, "rfid_station_free_space_bytes"},
        {{"pending", 1, "", "", ""}, "rfid_station_pending_scans"},
        {{"check_time", 1, "s", "", ""}, "rfid_station_check_duration_seconds"},
        {{"hang_time", 1, "s", "", ""}, "rfid_station_hang_time_seconds"},
        {{"odd label-x", 1, "", "", ""}, "rfid_station_odd_label_x"},
        {{"cache", 1, "B", "", ""}, "rfid_station_cache_bytes"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(prometheusName(c.figure), c.name) << c.figure.label;

    // Two items of the same figure: the format allows a family once.
    CheckItem a = checkItem("a", CheckState::Ok, ""), b = checkItem("b", CheckState::Ok, "");
    a.figures.push_back({"service_time", 1, "s", "", ""});
    b.figures.push_back({"service_time", 2, "s", "", ""});
    Folder folder;
    // Of two figures with one name the first stays: item a's 1 is reported and item b's 2 is left
    // out.
    const auto lines = parsed(prometheusText({a, b}, 0.5, kAt), folder);
    EXPECT_EQ(lines.count("sample rfid_station_service_time_seconds {} 1.0"), 1u);
    EXPECT_EQ(lines.count("sample rfid_station_service_time_seconds {} 2.0"), 0u);
}

// A collector that reads the file while the check writes it again finds
// one whole report or the other, never a part: the file is renamed over
// the old one, never written where it stands.
TEST(PrometheusFile, AReaderAlwaysFindsAWholeReportAndTheCollectorMayReadIt)
{
    Folder folder;
    const std::string file = folder.path + "/rfid_station.prom";
    std::vector<CheckItem> many = sampleItems();
    // The 3000 further items bring the report above 100000 bytes, so that writing it takes long
    // enough for a reader to meet it half done if it were written in place.
    for (int i = 0; i < 3000; ++i)
        many.push_back(checkItem("item " + std::to_string(i), CheckState::Ok, ""));
    const std::string large = prometheusText(many, 1, kAt);
    const std::string small = prometheusText(sampleItems(), 1, kAt);
    ASSERT_GT(large.size(), 100000u);
    // Written before the reader starts, as a file not yet there would read as empty and count as a
    // part.
    writeWholeFile(file, small, WholeFileReaders::Everyone);

    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, parts{0};
    std::thread reader([&] {
        // Opens the file by its name in every round, so that it meets each renamed file. What it
        // reads must equal one of the two reports in full.
        while (!done) {
            std::ifstream in(file, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            ++reads;
            if (text != large && text != small)
                ++parts;
        }
    });
    const mode_t mask = umask(077); // the collector reads it whatever the caller's umask
    // Starts with the large report over the small one and then alternates, so each of the 400
    // writes changes the content and the size.
    for (int i = 0; i < 400; ++i)
        writeWholeFile(file, i % 2 ? small : large, WholeFileReaders::Everyone);
    // The umask belongs to the whole process, so it is put back for whatever runs next.
    umask(mask);
    // The flag must be set before the join, or the reader would never end and the join would wait
    // forever.
    done = true;
    reader.join();
    // Without enough reads, the zero count of parts would prove little.
    EXPECT_GT(reads.load(), 100);
    EXPECT_EQ(parts.load(), 0) << "a reader found a report in part, " << parts << " times in " << reads;

    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The mask leaves out the bits for the file's type. A umask of 077 alone would have given
    // 0600, so 0644 shows that the mode is set explicitly.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"rfid_station.prom"}) << "a staged file was left";
}

TEST(PrometheusFile, AFolderThatIsNotThereIsNamedAndNothingIsLeft)
{
    Folder folder;
    const std::string file = folder.path + "/missing/rfid_station.prom";
    try {
        writeWholeFile(file, "x\n", WholeFileReaders::Everyone);
        FAIL() << "written into a folder that is not there";
    } catch (const std::system_error& e) {
        // The name in the error goes on with a dot after ".prom": it is the staged file beside the
        // target that could not be made. Lying in the same folder, it can be renamed over the
        // target within one file system.
        EXPECT_NE(std::string(e.what()).find(folder.path + "/missing/rfid_station.prom."), std::string::npos)
            << e.what();
    }
    // The missing folder is not created on the way either.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path));
}

} // namespace
