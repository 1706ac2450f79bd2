// Many presses of the real window's button against the real Firebird server
// and a scripted bus service, with faults injected at random points. After
// every press it checks the rows against that press's own upload and reply:
// every scan sent with a verdict is handled, unless the press failed before
// it reached that verdict's mark; every scan sent without one is still
// pending; no row that was not sent changed, and none vanished. It also checks
// that what the operator saw matches what happened: counters with the
// service's counts after a clean press, "0" and one error box after a failed one.
#include "controller/AutobusController.h"
#include "db/DbError.h"
#include "json/Json.h"
#include "window/MainWindow.h"
#include "window/MessageBoxes.h"
#include "support/ScriptedPeer.h"
#include "window/StationApplication.h"
#include "support/TestDatabase.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

enum class Fault {
    None, Refuse, ResetMidReply, Status500, Redirect302, Garbage, DeepJson, PartialVerdicts, ForeignVerdicts,
    NonObjectVerdict, LockedRow, ServerRestart, ReaderDuringPress, Count
};

const char* name(Fault f)
{
    static const char* names[] = {"none", "refuse", "reset-mid-reply", "status-500", "redirect-302", "garbage",
                                  "deep-json", "partial-verdicts", "foreign-verdicts", "non-object-verdict",
                                  "locked-row", "server-restart", "reader-during-press"};
    return names[static_cast<int>(f)];
}

bool serverListening()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(3050);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// The script acts only on the server it started itself, by the process id it
// recorded; it refuses any other.
void restartServer()
{
    if (std::system(STATION_FIREBIRD_SCRIPT " --restart >/dev/null") != 0)
        std::fprintf(stderr, "soak: could not restart the Firebird server\n");
}

// Runs a check query, reconnecting once if the server went away meanwhile.
template <class F> auto withRetry(F f)
{
    try {
        return f();
    } catch (const DbError&) {
        return f();
    }
}

struct Soak {
    std::mt19937 rng;
    TestDatabase db;
    std::mutex mutex;
    Fault fault = Fault::None;
    std::vector<std::string> sentNow;      // ids in this press's upload
    std::vector<std::string> verdictsNow;  // ids sent in it that its reply answered for, in the reply's order
    std::set<std::string> inserted;        // every id the reader wrote
    std::string lockedId;                  // the row held locked during this press
    long expectedPositive = 0, expectedNegative = 0;
    std::unique_ptr<HeldRowLock> lock;
    ScriptedPeer peer;
    bool mayRestartServer;

    std::map<std::string, long> injected;
    long presses = 0, sent = 0, failedPresses = 0, inconsistencies = 0;
    bool uploaded = false;  // the service received this press's upload

    Soak(unsigned seed, bool restarts)
        : rng(seed), peer([this](const PeerRequest& r) { return serve(r); }), mayRestartServer(restarts)
    {
    }

    std::string verdictFor(const std::string& id, bool negative)
    {
        return "{\"id\":\"" + id + "\",\"negativo\":\"" + (negative ? "SI" : "NO") + "\"}";
    }

    // The service: answers the upload according to the fault of this press.
    PeerReply serve(const PeerRequest& request)
    {
        if (request.requestLine.find("/Autobus/getListaAutobus") != std::string::npos)
            return PeerReply::json(200, "OK", R"([{"id":"BUS1","targa":"AB123CD","marca":"Iveco","modello":"Urbanway"}])");
        if (request.requestLine.find("/Autobus/getListaLinee") != std::string::npos)
            return PeerReply::json(200, "OK", R"([{"id":"L1","nome":"Linea 1"}])");
        std::lock_guard guard(mutex);
        std::vector<std::string> ids;
        try {
            const json::Value body = json::parse(request.body);
            if (const json::Value* data = body.find("data"))
                for (std::size_t i = 0; i < data->size(); ++i)
                    ids.push_back(json::textOf((*data)[i], "id"));
        } catch (const std::exception&) {
        }
        sent += static_cast<long>(ids.size());
        sentNow = ids;
        uploaded = true;
        std::string text = "[";
        long positive = 0, negative = 0;
        auto add = [&](const std::string& id, bool countIt) {
            const bool neg = std::hash<std::string>{}(id) % 3 == 0;
            if (text.size() > 1)
                text += ",";
            text += verdictFor(id, neg);
            if (countIt)
                (neg ? negative : positive)++;
        };
        std::vector<std::string> answeredNow;
        switch (fault) {
        case Fault::ResetMidReply:
            return {"HTTP/1.0 200 OK\r\nContent-Length: 500\r\n\r\n[{\"id\":\"", PeerReply::After::Reset};
        case Fault::Status500:
            return PeerReply::json(500, "Internal Server Error", "guasto");
        case Fault::Redirect302:
            return {"HTTP/1.0 302 Found\r\nLocation: /altrove\r\nContent-Length: 0\r\n\r\n", PeerReply::After::Close};
        case Fault::Garbage:
            return PeerReply::json(200, "OK", "<html>oops</html>");
        case Fault::DeepJson:
            return PeerReply::json(200, "OK", std::string(100000, '[') + std::string(100000, ']'));
        case Fault::PartialVerdicts:
            for (std::size_t i = 0; i < ids.size(); i += 2) {
                add(ids[i], true);
                answeredNow.push_back(ids[i]);
            }
            break;
        case Fault::ForeignVerdicts: {
            // The reader writes while the service answers, and the service
            // answers for every row it has heard of, also those this upload
            // never carried.
            for (int i = 0; i < 2; ++i)
                inserted.insert(withRetry([&] { return db.addScan("UNSEEN-" + std::to_string(i)); }));
            for (const auto& id : inserted) {
                add(id, true);
                if (std::find(ids.begin(), ids.end(), id) != ids.end())
                    answeredNow.push_back(id);
            }
            break;
        }
        case Fault::NonObjectVerdict:
            for (std::size_t i = 0; i < ids.size(); ++i) {
                if (i == ids.size() / 2) {
                    text += text.size() > 1 ? ",42" : "42";
                    break;
                }
                add(ids[i], true);
                answeredNow.push_back(ids[i]);
            }
            break;
        case Fault::ServerRestart:
            restartServer();
            [[fallthrough]];
        default:
            if (fault == Fault::ReaderDuringPress)
                for (int i = 0; i < 3; ++i)
                    inserted.insert(withRetry([&] { return db.addScan("LATE-" + std::to_string(i)); }));
            for (const auto& id : ids) {
                add(id, true);
                answeredNow.push_back(id);
            }
        }
        text += "]";
        verdictsNow = answeredNow;
        expectedPositive = positive;
        expectedNegative = negative;
        return PeerReply::json(200, "OK", text);
    }

    std::set<std::string> vanished;
    long unmarked = 0;
    std::chrono::steady_clock::time_point lastClick = std::chrono::steady_clock::now();

    std::map<std::string, std::string> rowStates()
    {
        std::map<std::string, std::string> states;
        for (const auto& row : withRetry([&] { return db.rows("SELECT id, stato FROM TSCANSIONI"); }))
            states[row[0]] = row[1];
        return states;
    }

    // Checks every row against this press's own upload and reply, given the
    // rows as they stood before it and whether it ended in an error box;
    // returns how many scans it newly found lost. A scan left pending after
    // its verdict is counted in `unmarked`: it is not lost, but the press
    // did not do what its reply asked.
    long checkPress(const std::map<std::string, std::string>& before, bool failed)
    {
        const auto after = rowStates();
        long lostNow = 0;
        auto stateOf = [&](const std::string& id) {
            const auto row = after.find(id);
            return row == after.end() ? std::string("<no row>") : row->second;
        };
        auto report = [&](const char* what, const std::string& id, const std::string& detail) {
            std::printf("%s: fault %s: scan %s %s\n", what, name(fault), id.c_str(), detail.c_str());
        };

        // How far the marks went: the verdicts before this position are marked.
        // A failed press stopped at the verdict whose mark failed, or before
        // the first one when the exchange or the reply failed; a verdict
        // that is not an object comes after every verdict this reply gave.
        std::size_t markedUpTo = verdictsNow.size();
        if (failed && fault != Fault::NonObjectVerdict) {
            const auto locked = std::find(verdictsNow.begin(), verdictsNow.end(), lockedId);
            if (fault == Fault::LockedRow && locked != verdictsNow.end()) {
                markedUpTo = static_cast<std::size_t>(locked - verdictsNow.begin());
            } else {
                // Where it failed is not fixed (a server restart): the marks
                // must still be the reply's first verdicts and no others.
                markedUpTo = 0;
                while (markedUpTo < verdictsNow.size() && stateOf(verdictsNow[markedUpTo]) == "GESTITO")
                    ++markedUpTo;
            }
        }
        const std::set<std::string> withVerdict(verdictsNow.begin(), verdictsNow.end());
        for (std::size_t i = 0; i < verdictsNow.size(); ++i) {
            const std::string state = stateOf(verdictsNow[i]);
            if (i < markedUpTo && state != "GESTITO") {
                report("UNMARKED", verdictsNow[i], "answered but left " + state);
                ++unmarked;
            } else if (i >= markedUpTo && state != "DA_GESTIRE") {
                report("LOST", verdictsNow[i], "marked " + state + " though the press failed before its mark");
                ++lostNow;
            }
        }
        const std::set<std::string> sentSet(sentNow.begin(), sentNow.end());
        for (const auto& id : sentSet)
            if (!withVerdict.count(id) && stateOf(id) != "DA_GESTIRE") {
                report("LOST", id, "sent without a verdict and left " + stateOf(id));
                ++lostNow;
            }
        for (const auto& [id, state] : before) {
            if (sentSet.count(id))
                continue;
            if (!after.count(id)) {
                if (vanished.insert(id).second) {
                    report("LOST", id, "vanished");
                    ++lostNow;
                }
            } else if (stateOf(id) != state) {
                report("LOST", id, "not sent, changed from " + state + " to " + stateOf(id));
                ++lostNow;
            }
        }
        // Written by the reader while the press ran: never sent, so pending.
        for (const auto& [id, state] : after)
            if (!before.count(id) && !sentSet.count(id) && state != "DA_GESTIRE") {
                report("LOST", id, "written during the press, not sent, and left " + state);
                ++lostNow;
            }
        return lostNow;
    }

    // One press of the window's button, the way the operator makes it, then
    // a check of what the window shows against what the service did.
    long press(TForm1& form, const std::string& serviceUrl, std::vector<BoxContent>& boxes)
    {
        const int newScans = std::uniform_int_distribution<int>(0, 6)(rng);
        for (int i = 0; i < newScans; ++i)
            inserted.insert(withRetry([&] { return db.addScan("CARD" + std::to_string(rng() % 100000)); }));

        {
            std::lock_guard guard(mutex);
            fault = static_cast<Fault>(std::uniform_int_distribution<int>(0, static_cast<int>(Fault::Count) - 1)(rng));
            if (fault == Fault::ServerRestart && !mayRestartServer)
                fault = Fault::None;
            expectedPositive = expectedNegative = -1;
            uploaded = false;
            sentNow.clear();
            verdictsNow.clear();
            lockedId.clear();
        }
        ++injected[name(fault)];
        if (fault == Fault::Refuse)
            AutobusController->SetParametri(&form.FDConnDbScanAutobus, "",
                                            "http://127.0.0.1:" + std::to_string(unusedLoopbackPort()));
        if (fault == Fault::LockedRow && !inserted.empty()) {
            lockedId = *std::next(inserted.begin(), static_cast<long>(rng() % inserted.size()));
            lock = std::make_unique<HeldRowLock>(db.path(), lockedId);
        }
        const auto before = rowStates();

        ++presses;
        boxes.clear();
        form.EListaAutobus->setCurrentIndex(0);
        form.EListaLinee->setCurrentIndex(0);
        // Stamped as a window system stamps input, in real time: QTest's own
        // clock gains only 500 ms per click, and the window drops input
        // stamped while the previous press ran.
        const auto now = std::chrono::steady_clock::now();
        const auto since = std::chrono::ceil<std::chrono::milliseconds>(now - lastClick);
        lastClick = now;
        QTest::mouseClick(form.BEseguiScansione, Qt::LeftButton, Qt::NoModifier, QPoint(),
                          static_cast<int>(since.count()));

        lock.reset();
        if (fault == Fault::Refuse)
            AutobusController->SetParametri(&form.FDConnDbScanAutobus, "", serviceUrl);
        if (mayRestartServer && !serverListening())
            restartServer();

        std::lock_guard guard(mutex);
        const std::string shown = form.LabelContPositivo->text().toStdString() + "/" +
                                  form.LabelContNegativo->text().toStdString();
        std::size_t errors = 0, refusals = 0;
        for (const auto& box : boxes)
            (box.kind == BoxKind::Error ? errors : refusals)++;
        failedPresses += errors != 0;
        std::string wrong;
        if (errors + refusals > 1)
            wrong = std::to_string(errors + refusals) + " boxes for one press";
        else if (errors == 1 && (boxes[0].text.empty() || shown != "0/0"))
            wrong = "error box \"" + boxes[0].text + "\" with counters " + shown;
        else if (refusals == 1 && (boxes[0].text != "Nessuna scansione da elaborare" || uploaded || shown != "0/0"))
            wrong = "refusal \"" + boxes[0].text + "\" after an upload or with counters " + shown;
        else if (boxes.empty() &&
                 (!uploaded || shown != std::to_string(expectedPositive) + "/" + std::to_string(expectedNegative)))
            wrong = "no box, counters " + shown + ", service gave " + std::to_string(expectedPositive) + "/" +
                    std::to_string(expectedNegative);
        if (!wrong.empty()) {
            std::printf("MISMATCH: fault %s: %s\n", name(fault), wrong.c_str());
            ++inconsistencies;
        }
        return checkPress(before, errors != 0);
    }
};

} // namespace

int main(int argc, char** argv)
{
    long maxPresses = 60;
    double maxSeconds = 300;
    unsigned seed = static_cast<unsigned>(std::random_device{}());
    bool restarts = geteuid() == 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--presses") && i + 1 < argc)
            maxPresses = std::atol(argv[++i]);
        else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            maxSeconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--seed") && i + 1 < argc)
            seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (!std::strcmp(argv[i], "--no-server-restart"))
            restarts = false;
    }
    if (restarts && std::system(STATION_FIREBIRD_SCRIPT " --owned") != 0) {
        restarts = false;
        std::printf("soak: the Firebird server was not started by scripts/firebird-server; server restarts left out\n");
    }
    ensureFirebirdCredentials();
    std::printf("soak: seed %u, at most %ld presses or %.0f s%s\n", seed, maxPresses, maxSeconds,
                restarts ? "" : ", server restarts off");

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    StationApplication application(qtArgc, argv);
    std::vector<BoxContent> boxes;
    setBoxPresenter([&boxes](const BoxContent& box) { boxes.push_back(box); });

    Soak soak(seed, restarts);
    auto form = std::make_unique<TForm1>(soak.db.path(), soak.peer.baseUrl());
    if (!boxes.empty()) {
        std::printf("soak: the window did not start cleanly: %s\n", boxes[0].text.c_str());
        return 1;
    }
    form->show();

    const auto start = std::chrono::steady_clock::now();
    long lost = 0;
    while (soak.presses < maxPresses &&
           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < maxSeconds) {
        lost += soak.press(*form, soak.peer.baseUrl(), boxes);
    }

    long marked = 0;
    for (const auto& row : withRetry([&] { return soak.db.rows("SELECT stato FROM TSCANSIONI"); }))
        marked += row[0] == "GESTITO";
    long faults = 0;
    std::printf("faults injected:");
    for (const auto& [fault, n] : soak.injected) {
        std::printf(" %s=%ld", fault.c_str(), n);
        if (fault != "none")
            faults += n;
    }
    std::printf("\nfaults injected %ld, presses %ld (with an error box %ld), scans sent %ld, scans marked %ld, "
                "scans written %zu, scans lost %ld, answered scans left pending %ld, window mismatches %ld, %.0f s\n",
                faults, soak.presses, soak.failedPresses, soak.sent, marked, soak.inserted.size(), lost,
                soak.unmarked, soak.inconsistencies,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    form.reset();
    return lost == 0 && soak.unmarked == 0 && soak.inconsistencies == 0 ? 0 : 1;
}
