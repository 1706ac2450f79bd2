// The setup's check (rfid-scan-autobus-setup --check) on a station
// provisioned for the run: its time on a healthy station, with the server
// out of reach, and with a bus service that takes the connection and never
// answers. It makes Firebird users, so it runs as root and on a server that
// the project's scripts started, as the setup's tests do, and drops them.
#include "bench/BenchDatabase.h"
#include "bench/ServiceThread.h"
#include "db/DbConnection.h"
#include "db/DbQuery.h"
#include "controller/AutobusController.h"
#include "provision/check/StationCheckRun.h"
#include "provision/program/StationItems.h"
#include "provision/setup/Setup.h"
#include "support/TestSystem.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <grp.h>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A service that takes connections and never says a word.
class SilentService {
public:
    // Binding to port 0 lets the system pick a free port, which getsockname then reads back for
    // url(). Nothing here calls accept: the kernel completes the handshake from the listen
    // backlog, so a client connects, sends its request and waits for a reply until its own limit
    // ends it.
    SilentService()
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd_, 16) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("cannot listen on the loopback address");
        port_ = ntohs(address.sin_port);
    }
    ~SilentService() { close(fd_); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Takes its own copy, so sorting leaves the caller's order alone. The list must not be empty; with
// 7 values it returns index 3, and with an even number the upper of the middle two.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The check's seconds and its exit status, its report thrown away.
std::pair<double, int> timedCheck(const SetupPlace& place, const AdminLogin& admin, const CheckOptions& options,
                                  const std::string& serviceUrl)
{
    std::ostringstream report;
    const auto start = Clock::now();
    const int status = runStationCheck(place, admin, TAutobusController::kSqlRiceviScansioni,
                                       {stationRunningStep(place), busServiceStep(serviceUrl)}, options, report);
    return {std::chrono::duration<double>(Clock::now() - start).count(), status};
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 7;
    // atoi gives 0 for text that is no number, so "--rounds x" and "--rounds 0" both become one
    // round, which keeps the median's list from being empty.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
    // The root test comes first, so the script is not started at all for an ordinary user. Being
    // left out counts as success, with exit status 0.
    if (geteuid() != 0 || std::system(STATION_FIREBIRD_SCRIPT " --owned") != 0) {
        std::printf("check left out: it makes Firebird users, so only as root on a server that "
                    "scripts/firebird-server started\n");
        return 0;
    }
    AdminLogin admin;
    admin.user = std::getenv("ISC_USER") ? std::getenv("ISC_USER") : "SYSDBA";
    admin.password = std::getenv("ISC_PASSWORD") ? std::getenv("ISC_PASSWORD") : "";
    admin.source = "the bench";

    // The process id goes into the database name and both user names, so two runs at once do not
    // provision over each other or drop each other's logins.
    const std::string tag = std::to_string(getpid());
    char folder[] = "/tmp/check-bench.XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    SetupPlace place;
    place.database = sharedScratchFolder() + "/check" + tag + ".fdb";
    place.stationDatabase = place.database;
    place.schemaFile = STATION_SCHEMA_SQL;
    place.configFolder = std::string(folder) + "/config";
    place.credentialsFile = place.configFolder + "/credentials";
    place.readerCredentialsFile = place.configFolder + "/reader-credentials";
    // The process's own effective group is used, so the bench needs no group made for it.
    place.group = getgrgid(getegid())->gr_name;
    place.stationUser = "RFIDB" + tag + "_S";
    place.readerUser = "RFIDB" + tag + "_R";

    int status = 0;
    try {
        // Default options and a callback that discards the progress lines, so that only the
        // bench's results reach standard output. This is not timed.
        provisionStation(place, admin, {}, [](const std::string&) {});
        ServiceThread service;
        const CheckOptions options;
        std::vector<double> healthy;
        int healthyStatus = 0;
        for (int r = 0; r < rounds; ++r) {
            const auto [seconds, exit] = timedCheck(place, admin, options, service.url());
            healthy.push_back(seconds);
            // Keeps the highest exit status of all rounds, so a single bad round shows in the
            // printed line even when the median time looks normal.
            healthyStatus = std::max(healthyStatus, exit);
        }
        // A copy, so that place keeps the working server for the silent-service run after this
        // one.
        SetupPlace stopped = place;
        stopped.server = "127.0.0.1/9"; // discard: nothing answers there, as with the server stopped
        const auto [stoppedSeconds, stoppedStatus] = timedCheck(stopped, admin, options, service.url());
        // Only the service differs from the healthy rounds: the database still answers, so the
        // extra time comes from waiting on this one.
        SilentService silent;
        const auto [silentSeconds, silentStatus] = timedCheck(place, admin, options, silent.url());

        std::printf("check healthy s %.3f (exit %d, median of %d)\n", median(healthy), healthyStatus, rounds);
        std::printf("check server_stopped s %.3f (exit %d)\n", stoppedSeconds, stoppedStatus);
        std::printf("check service_silent s %.3f (exit %d, limit %.0f s)\n", silentSeconds, silentStatus,
                    std::chrono::duration<double>(options.stepLimit).count());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "check_bench: %s\n", e.what());
        status = 1;
    }
    // Cleaning up has its own try and runs after a failed measurement too. A failure here is only
    // reported and leaves the exit status as it was.
    try {
        DbConnection any(stationDbSettings());
        any.setSetting("Database", place.database);
        // Firebird users belong to the server and would outlive the database file. Each drop is
        // caught separately, since a user may not exist if provisioning stopped halfway, and the
        // other user and the database must still go.
        for (const auto& user : {place.stationUser, place.readerUser})
            try {
                DbQuery(any, "DROP USER " + user).execute();
            } catch (const std::exception&) {
            }
        any.dropDatabase();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "check_bench: cleaning up: %s\n", e.what());
    }
    std::system(("rm -rf '" + std::string(folder) + "'").c_str());
    // _Exit does not flush stdio, so results still buffered, as when the output goes to a pipe,
    // would be lost without this.
    std::fflush(stdout);
    // The silent service's item may still wait on its connection.
    std::_Exit(status);
}
