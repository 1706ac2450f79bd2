// A press's cost against its floor: the controller's read, upload and marks
// for N pending scans, beside the least the same work can cost (Floor.h),
// both against the same development bus service in the same run; with
// --history, a press of ten pending scans with and without a million handled
// ones behind them.
#include "controller/AutobusController.h"
#include "bench/BenchDatabase.h"
#include "db/DbConnection.h"
#include "bench/Floor.h"
#include "json/Json.h"
#include "controller/ScanElement.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct PressResult {
    double ms;
    std::string body;
};

// Takes one press through the controller: read the pending scans, turn them into a JSON array,
// send it. The returned body lets the floor upload the same scans.
PressResult press(TAutobusController& controller)
{
    const long long start = nowNs();
    const TListaScansioni scans = controller.RiceviScansioni();
    json::Value array = json::Value::array();
    array.reserve(scans.size());
    for (const auto& scan : scans)
        array.append(ScanElement(scan, "1", "1"));
    const TConteggioCardValide counts = controller.InviaScansioni(&array);
    // Braced initialisers are evaluated left to right, so the clock is read before the array is
    // serialised for the floor, and that work stays out of the press's time.
    PressResult result{elapsedMs(start), "{\"data\":" + json::write(array) + "}"};
    // The counts arrive as text. For 1000 scans, 600 and 400 pass silently, while 600 and 399
    // print a warning and the run goes on.
    if (std::stol(counts.saldo_positivo) + std::stol(counts.saldo_negativo) != static_cast<long>(scans.size()))
        std::fprintf(stderr, "press: %s + %s verdicts for %zu scans\n", counts.saldo_positivo.c_str(),
                     counts.saldo_negativo.c_str(), scans.size());
    return result;
}

// A press of a few pending scans with none and with a million handled ones
// behind them: a press should cost what its pending scans cost, not the
// station's history. The two databases take turns, so that drift of the
// disk or the server hits both alike.
int historyRows(const std::string& service, int rounds)
{
    constexpr long kPending = 10;
    const long histories[] = {0, 1000000};
    struct Side {
        std::unique_ptr<BenchDatabase> db;
        std::unique_ptr<DbConnection> conn;
        std::unique_ptr<TAutobusController> controller;
        double best = 1e18;
    };
    std::vector<Side> sides;
    for (const long handled : histories) {
        Side side;
        side.db = std::make_unique<BenchDatabase>("history" + std::to_string(handled));
        if (handled > 0)
            side.db->fill(handled, "GESTITO");
        side.db->fill(kPending);
        side.conn = std::make_unique<DbConnection>(stationDbSettings());
        side.controller = std::make_unique<TAutobusController>();
        side.controller->SetParametri(side.conn.get(), side.db->path(), service);
        sides.push_back(std::move(side));
    }
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t i = 0; i < sides.size(); ++i) {
            Side& side = sides[i];
            side.db->resetToPending(histories[i]); // the pending ones' ids come after the history's
            side.best = std::min(side.best, press(*side.controller).ms);
            if (side.db->countInState("DA_GESTIRE") != 0 ||
                side.db->countInState("GESTITO") != histories[i] + kPending)
                std::fprintf(stderr, "press left scans pending, or marked some of the history\n");
        }
    }
    std::printf("%-10s %8s %12s %8s\n", "handled", "pending", "press ms", "ratio");
    for (std::size_t i = 0; i < sides.size(); ++i)
        std::printf("%-10ld %8ld %12.1f %8.3f\n", histories[i], kPending, sides[i].best, sides[i].best / sides[0].best);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string service = "http://127.0.0.1:8000";
    std::vector<long> sizes{1000, 10000};
    int rounds = 3;
    bool history = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--service") && i + 1 < argc)
            service = argv[++i];
        else if (!std::strcmp(argv[i], "--history"))
            history = true;
        else if (!std::strcmp(argv[i], "--large"))
            sizes.push_back(100000);
        else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--sizes") && i + 1 < argc) {
            sizes.clear();
            for (char* p = std::strtok(argv[++i], ","); p; p = std::strtok(nullptr, ","))
                sizes.push_back(std::atol(p));
        }
    }

    if (history)
        return historyRows(service, std::max(rounds, 15));

    std::printf("%-8s %12s %12s %8s\n", "N", "press ms", "floor ms", "ratio");
    for (long n : sizes) {
        BenchDatabase db("press" + std::to_string(n));
        db.fill(n);
        DbConnection conn(stationDbSettings());
        TAutobusController controller;
        controller.SetParametri(&conn, db.path(), service);
        double bestPress = 1e18, bestFloor = 1e18;
        // Alternate the two so that drift of the disk or the server hits both.
        for (int r = 0; r < rounds; ++r) {
            db.resetToPending();
            const PressResult p = press(controller);
            if (db.countInState("DA_GESTIRE") != 0)
                std::fprintf(stderr, "press left scans pending\n");
            bestPress = std::min(bestPress, p.ms);

            db.resetToPending();
            double floorMs = 0;
            const long marked = runFloor(db.path(), service + "/ricevi/json", p.body, floorMs);
            bestFloor = std::min(bestFloor, floorMs);
            if (marked != n)
                std::fprintf(stderr, "floor marked %ld of %ld\n", marked, n);
        }
        std::printf("%-8ld %12.1f %12.1f %8.3f\n", n, bestPress, bestFloor, bestPress / bestFloor);
        std::fflush(stdout);
    }
    return 0;
}
