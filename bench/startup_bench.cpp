// Start-up time and peak memory of the station against its floor: the
// station's window (startup_station) beside an empty window holding the same
// database attachment (startup_empty), each a fresh process, alternated so
// that drift of the disk, the server or the other load hits both alike.
//   startup_bench [--rounds N]
#include "bench/BenchDatabase.h"
#include "support/TestSystem.h"
#include "bench/ServiceThread.h"
#include "db/DbQuery.h"
#include "bench/StartupReport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Prepares three databases, then in each round runs four child processes through runChild, which
// times a child from just before its spawn to the moment given in its ready line and takes the
// peak memory from that same line. The samples gather in one Series per case, and the medians of
// these become the printed times, ratios and memory figures. The raw size of the large database's
// pending rows, read after the rounds, divides the memory difference. One failed child throws and
// ends the run with exit code 1 before any figure is printed.
extern char** environ;

namespace {

// In the scratch folder of this run, which no one else can enter.
const std::string& childErrors()
{
    static const std::string path = sharedScratchFolder() + "/startup-child.err";
    return path;
}

struct Sample {
    double ms;
    long hwmKb;
};

// Copies this process's environment but replaces the platform setting, so the child sees one value
// for it whatever the caller had set. The 16 characters compared include the equals sign, so a
// longer name such as QT_QPA_PLATFORM_PLUGIN_PATH is kept.
std::vector<std::string> childEnvironment()
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0)
            env.emplace_back(*e);
    env.emplace_back("QT_QPA_PLATFORM=offscreen");
    return env;
}

// The result points into the strings' own buffers, so the vector passed in must outlive it and
// stay unchanged while it is used. The closing null is how posix_spawn finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (auto& s : strings)
        result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// Spawns the child, reads its ready line and waits for it to exit. Its
// standard error goes to a file that is shown only when the run fails, so
// that toolkit chatter does not bury the figures.
Sample runChild(std::vector<std::string> args, std::vector<std::string>& env)
{
    int out[2];
    // Close-on-exec keeps the pipe's original descriptors out of the child; the copy made onto its
    // standard output does not inherit the flag and stays open.
    if (pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // Truncated at each spawn, so a failure report holds the output of the failed child only.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, childErrors().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env);

    pid_t pid = 0;
    // Taken before the spawn so that creating and loading the process counts as start-up. The
    // child's ready time must come from the same clock, since the two are subtracted.
    const long long start = monotonicNs();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to go, or the read loop below would never see end of file.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        throw std::runtime_error("cannot spawn " + args[0] + ": " + std::strerror(spawned));
    }

    std::string output;
    char buffer[256];
    // Reads to end of file before waiting, so a child cannot block on a full pipe while the parent
    // waits for it. An interrupted read is retried.
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            output.append(buffer, static_cast<size_t>(n));
        else if (errno != EINTR)
            break;
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);

    long long readyNs = 0;
    long hwmKb = 0;
    // A clean exit is not enough: both numbers must parse and the memory must be positive. The
    // status reported is the raw wait value, so on Linux exit code 1 appears as 256.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(output.c_str(), "ready %lld %ld", &readyNs, &hwmKb) != 2 || hwmKb <= 0) {
        std::ifstream errors(childErrors());
        const std::string text{std::istreambuf_iterator<char>(errors), {}};
        throw std::runtime_error(args[0] + " failed (status " + std::to_string(status) + "), stdout: " + output +
                                 "stderr: " + text);
    }
    return {static_cast<double>(readyNs - start) / 1e6, hwmKb};
}

// Sorts its own copy, leaving the series in run order. Needs at least one value. An even count
// averages the middle two: 1, 2, 3, 4 gives 2.5 for double but 2 for long, whose division
// truncates.
template <typename T> T median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

struct Series {
    std::vector<double> ms;
    std::vector<long> hwmKb;
    void add(const Sample& s)
    {
        ms.push_back(s.ms);
        hwmKb.push_back(s.hwmKb);
    }
};

// What the pending scans' fields hold, byte for byte, before any container
// or string overhead: the yardstick for the memory they take once loaded.
long long rawScanBytes(BenchDatabase& db)
{
    // A row with a 5-digit id, a 10-character card and the 10-character state counts 5 + 10 + 8 +
    // 10 = 33. At least one pending row is needed, because SUM over no rows yields NULL rather
    // than 0.
    DbQuery q(db.connection(), "SELECT SUM(CHAR_LENGTH(CAST(id AS VARCHAR(20))) + CHAR_LENGTH(codice_card) + 8 + "
                               "CHAR_LENGTH(stato)) FROM TSCANSIONI WHERE stato = 'DA_GESTIRE'");
    q.open();
    const long long bytes = std::stoll(q.text(0));
    q.close();
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 15;
    for (int i = 1; i < argc; ++i) {
        // Text that is not a number reads as 0 and is raised to 1, so the medians always have a
        // sample. A trailing --rounds without a value falls through to the usage message.
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: %s [--rounds N]\n", argv[0]);
            return 2;
        }
    }
    const long kLarge = 100000;
    const long kHistory = 1000000;
    try {
        BenchDatabase none("startup0");
        BenchDatabase large("startup" + std::to_string(kLarge));
        large.fill(kLarge);
        if (large.countInState("DA_GESTIRE") != kLarge)
            throw std::runtime_error("the large database does not hold the pending scans asked for");
        // A station's years: handled scans only, none pending.
        BenchDatabase history("startup_history");
        history.fill(kHistory, "GESTITO");
        ServiceThread service;
        std::vector<std::string> env = childEnvironment();

        Series empty, station, stationLarge, stationHistory;
        for (int r = 0; r < rounds; ++r) {
            empty.add(runChild({STARTUP_EMPTY, none.path()}, env));
            station.add(runChild({STARTUP_STATION, none.path(), service.url()}, env));
            stationLarge.add(runChild({STARTUP_STATION, large.path(), service.url()}, env));
            stationHistory.add(runChild({STARTUP_STATION, history.path(), service.url()}, env));
        }

        const double emptyMs = median(empty.ms), stationMs = median(station.ms);
        const double largeMs = median(stationLarge.ms);
        std::printf("rounds %d\n", rounds);
        std::printf("startup empty ms %.1f\n", emptyMs);
        std::printf("startup station ms %.1f\n", stationMs);
        std::printf("startup station_%ld ms %.1f\n", kLarge, largeMs);
        std::printf("startup ratio %.2f\n", stationMs / emptyMs);
        std::printf("startup ratio_%ld %.2f\n", kLarge, largeMs / emptyMs);
        const double historyMs = median(stationHistory.ms);
        std::printf("startup station_handled_%ld ms %.1f\n", kHistory, historyMs);
        // Divided by the station on the empty database, not by the empty window, so it shows what
        // the handled rows alone add.
        std::printf("startup history ratio %.2f\n", historyMs / stationMs);

        const long emptyKb = median(empty.hwmKb), noneKb = median(station.hwmKb);
        const long largeKb = median(stationLarge.hwmKb);
        // Both runs use the same program, so its fixed memory cancels out. The long long factor
        // widens the product: 20000 kB more gives 20480000 bytes.
        const long long difference = (largeKb - noneKb) * 1024LL;
        const long long raw = rawScanBytes(large);
        std::printf("memory empty VmHWM kB %ld\n", emptyKb);
        std::printf("memory station VmHWM kB %ld\n", noneKb);
        std::printf("memory station_%ld VmHWM kB %ld\n", kLarge, largeKb);
        std::printf("memory difference bytes %lld\n", difference);
        std::printf("memory raw bytes %lld\n", raw);
        std::printf("memory ratio %.2f\n", static_cast<double>(difference) / static_cast<double>(raw));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "startup_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
