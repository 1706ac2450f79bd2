#pragma once
// The station program run the way an operator's machine runs it: a copy of
// the executable in a folder of its own beside a scratch database under the
// fixed file name, the bus service at its fixed address (a scripted peer on
// 127.0.0.1:8000, in the turn that every run of the project's takes there),
// on a virtual X display of the test's own, driven with real X input (XTEST
// through xdotool). Every process here is started by the test and ended by
// its id.
#include "json/Json.h"
#include "support/ScriptedPeer.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline bool onPath(const std::string& program)
{
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// What a command printed.
inline std::string firstLinesOf(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

// What a command printed, first line only.
inline std::string firstLineOf(const std::string& command)
{
    const std::string out = firstLinesOf(command);
    return out.substr(0, out.find('\n'));
}

// A process of the test's own; one still running when this goes is killed
// by its id.
class Child {
public:
    // passFd, when given, is the child's descriptor 3; no other descriptor
    // of the test (its database connections, its peer) reaches the child.
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment, const std::string& logPath,
          int passFd = -1)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        if (passFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, passFd, 3);
        posix_spawn_file_actions_addclosefrom_np(&actions, passFd >= 0 ? 4 : 3);
        std::vector<char*> args, env;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : environment)
            env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), env.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child()
    {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }

    // Asks the process to end with this signal and waits for it up to the
    // limit; one that is still running then is killed when this goes.
    bool endWith(int signal, std::chrono::seconds limit)
    {
        if (pid_ <= 0)
            return false;
        if (!status_)
            kill(pid_, signal);
        return waitUpTo(limit).has_value();
    }

    // The wait status once the process has ended, nothing if it is still
    // running after the limit (a hang, which the test reports).
    std::optional<int> waitUpTo(std::chrono::seconds limit)
    {
        const auto end = Clock::now() + limit;
        while (!status_) {
            int status = 0;
            const pid_t got = waitpid(pid_, &status, WNOHANG);
            if (got == pid_)
                status_ = status;
            else if (Clock::now() > end)
                break;
            else
                std::this_thread::sleep_for(20ms);
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

inline std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& set)
{
    std::vector<std::string> result;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        bool replaced = false;
        for (const auto& [name, value] : set)
            replaced = replaced || entry.rfind(name + "=", 0) == 0;
        if (!replaced)
            result.push_back(entry);
    }
    for (const auto& [name, value] : set)
        result.push_back(name + "=" + value);
    return result;
}

// An X server of the test's own on the first free display. It must not reset
// when its last client goes: the test's xdotool calls come and go while the
// station is still connecting, and a connection made during a reset fails.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const std::string& logPath)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        server_ =
            std::make_unique<Child>(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1600x900x24",
                                                             "-dpi", "96", "-nolisten", "tcp", "-noreset"},
                                    environmentWith({}), logPath, fds[1]);
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (server_->started() && poll(&p, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty())
            name_ = ":" + number;
    }
    ~VirtualDisplay()
    {
        if (server_ && server_->started()) {
            kill(server_->pid(), SIGTERM);
            server_->waitUpTo(10s);
        }
    }
    const std::string& name() const { return name_; }

private:
    std::unique_ptr<Child> server_;
    std::string name_;
};

inline const char* const kStationExecutable = STATION_EXECUTABLE;

// Root's own and writable by root alone, as scripts/setup makes it: anything
// else at that name could be someone's trap.
inline bool rootsAlone(const struct stat& st) { return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

// The machine's lock of 127.0.0.1:8000 (scripts/service-port): the scripts
// and these tests take it before they serve there and hold it while they
// do, so that once it is held, whatever listens there is no run of the
// project's.
class ServicePortTurn {
public:
    ServicePortTurn() = default;
    ~ServicePortTurn()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    ServicePortTurn(const ServicePortTurn&) = delete;
    ServicePortTurn& operator=(const ServicePortTurn&) = delete;

    // Waits up to the limit; empty once the turn is this test's, else why not.
    std::string take(std::chrono::seconds limit)
    {
        const std::string path = STATION_SERVICE_PORT_LOCK;
        const std::string setup = "; scripts/setup makes it";
        struct stat folder {};
        if (lstat(std::filesystem::path(path).parent_path().c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
            !rootsAlone(folder))
            return "the folder of " + path + " is missing or not root's alone" + setup;
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        struct stat file {};
        if (fd_ < 0 || fstat(fd_, &file) != 0 || !S_ISREG(file.st_mode) || !rootsAlone(file))
            return path + ", the lock of 127.0.0.1:8000, is missing or not root's alone" + setup;
        bool said = false;
        for (const auto end = Clock::now() + limit; flock(fd_, LOCK_EX | LOCK_NB) != 0;) {
            if (errno != EWOULDBLOCK)
                return "cannot lock " + path + ": " + std::strerror(errno);
            if (Clock::now() > end)
                return "127.0.0.1:8000 stayed in use by another run of the project's scripts or tests";
            if (!said)
                std::printf("waiting for 127.0.0.1:8000, which another run of the project's scripts or tests uses\n");
            said = true;
            std::this_thread::sleep_for(200ms);
        }
        return {};
    }

private:
    int fd_ = -1;
};

// Whether a lock on this file is held by another process right now.
inline bool lockedByAnother(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool taken = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return taken;
}

class StationProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureFirebirdCredentials();
        if (!onPath("Xvfb") || !onPath("xdotool"))
            GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/setup installs them)";
        // The station's service address is fixed; another run of the
        // project's may serve there for a while (scripts/run, the install
        // test), within the test's time limit.
        const std::string noTurn = portTurn.take(480s);
        ASSERT_TRUE(noTurn.empty()) << noTurn;
        try {
            peer = std::make_unique<ScriptedPeer>([this](const PeerRequest& r) { return serve(r); },
                                                  PeerAddress::Ipv4Loopback, 8000);
        } catch (const std::exception& e) {
            FAIL() << "127.0.0.1:8000, the station's fixed service address, is taken by a program that is no run "
                      "of this project's, and the station would talk to it: stop it and run again ("
                   << e.what() << ")";
        }
        db = std::make_unique<TestDatabase>();
        char pattern[256];
        std::snprintf(pattern, sizeof pattern, "%s/station-XXXXXX", TestDatabase::scratchFolder().c_str());
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        // The Firebird server opens the database through this folder.
        chmod(folder.c_str(), 0755);
        std::filesystem::copy_file(kStationExecutable, folder + "/station");
        std::filesystem::create_symlink(db->path(), folder + "/RFID-SCAN-AUTOBUS.FDB");
        display = std::make_unique<VirtualDisplay>(folder + "/xvfb.log");
        ASSERT_FALSE(display->name().empty()) << "Xvfb did not start";
        // Reachable, and the server of the test's own (its screen's size).
        ASSERT_EQ(xdotool("getdisplaygeometry", 10), "1600 900") << "display " << display->name();
    }

    void TearDown() override
    {
        station.reset();
        display.reset();
        // The scratch folder goes when the process ends, so a failure's
        // logs are shown here rather than kept.
        if (!folder.empty() && HasFailure())
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                if (entry.path().extension() == ".log") {
                    std::ifstream in(entry.path());
                    std::printf("--- %s\n%s\n", entry.path().c_str(),
                                std::string(std::istreambuf_iterator<char>(in), {}).c_str());
                }
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }

    PeerReply serve(const PeerRequest& r)
    {
        if (r.requestLine.find("/Autobus/getListaAutobus") != std::string::npos)
            return busReply;
        if (r.requestLine.find("/Autobus/getListaLinee") != std::string::npos)
            return PeerReply::json(200, "OK", R"([{"id":"L1","nome":"Linea 1 - Centro"}])");
        if (r.requestLine.find("/ricevi/json") != std::string::npos) {
            if (duringUpload)
                duringUpload();
            return PeerReply::json(200, "OK", verdictsFor(r.body));
        }
        return PeerReply::json(404, "Not Found", "");
    }

    // One verdict for every scan of the upload, by notValid.
    std::string verdictsFor(const std::string& body) const
    {
        const json::Value data = *json::parse(body).find("data");
        std::string reply = "[";
        for (std::size_t i = 0; i < data.size(); ++i)
            reply += std::string(i ? "," : "") + R"({"id":")" + json::textOf(data[i], "id") + R"(","negativo":")" +
                     (notValid(json::textOf(data[i], "codice_card")) ? "SI" : "NO") + R"("})";
        return reply + "]";
    }

    std::size_t uploads() const
    {
        std::size_t n = 0;
        for (const auto& r : peer->requests())
            n += r.requestLine.find("/ricevi/json") != std::string::npos;
        return n;
    }

    // Another start of the station in the test's folder, its output in a
    // log of its own.
    std::unique_ptr<Child> launch(const std::string& logName)
    {
        auto environment = stationEnvironment;
        environment.insert(environment.end(), {{"DISPLAY", display->name()}, {"QT_QPA_PLATFORM", "xcb"}});
        return std::make_unique<Child>(std::vector<std::string>{folder + "/station"}, environmentWith(environment),
                                       folder + "/" + logName);
    }

    void startStation()
    {
        station = launch("station.log");
        ASSERT_TRUE(station->started());
    }

    std::string logOf(const std::string& logName)
    {
        std::ifstream in(folder + "/" + logName);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string xdotool(const std::string& arguments, int seconds = 30)
    {
        return firstLineOf("DISPLAY=" + display->name() + " timeout " + std::to_string(seconds) + " xdotool " +
                           arguments + " 2>/dev/null");
    }

    // The id of the station's visible window with this exact title, once it
    // shows; empty if it does not within the limit (0: looks once). (xdotool's
    // own name search also matches the window class, which is "station" for
    // every window of the program.)
    std::string windowTitled(const std::string& title, int seconds = 60)
    {
        return windowOf(station->pid(), title, seconds);
    }

    std::string windowOf(pid_t pid, const std::string& title, int seconds = 60)
    {
        const std::string d = "DISPLAY=" + display->name() + " ";
        return firstLineOf("for i in $(seq " + std::to_string(std::max(1, seconds * 10)) + "); do for w in $(" + d +
                           "xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                           " '' 2>/dev/null); do [ \"$(" + d + "xdotool getwindowname $w)\" = '" + title +
                           "' ] && { echo $w; exit 0; }; done; sleep 0.1; done");
    }

    // Whether the condition holds within the limit, looked at every 20 ms.
    static bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit = 60s)
    {
        for (const auto end = Clock::now() + limit; !condition();) {
            if (Clock::now() > end)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    // How many windows of the station show; one more while a drop-down's
    // list is open.
    std::size_t windowsShowing()
    {
        const std::string out =
            firstLinesOf("DISPLAY=" + display->name() + " xdotool search --all --onlyvisible --pid " +
                         std::to_string(station->pid()) + " '' 2>/dev/null");
        return static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
    }

    // Picks the first bus and the first line, as an operator does with the
    // mouse and the keyboard: the keys go once the list is open, the next
    // click once it has closed.
    void chooseFirstBusAndLine(const std::string& window)
    {
        for (const char* list : {"372 277", "372 437"}) {
            const std::size_t closed = windowsShowing();
            xdotool("mousemove --window " + window + " " + list + " click 1");
            ASSERT_TRUE(eventually([&] { return windowsShowing() > closed; }))
                << "the list at " << list << " did not open";
            xdotool("key Home Return");
            ASSERT_TRUE(eventually([&] { return windowsShowing() == closed; }))
                << "the list at " << list << " stayed open";
        }
    }

    // The window-system stamp of the last mouse button or key pressed that
    // the station has taken in, which the toolkit records on the window as
    // it handles the press. The station takes input only while its event
    // loop runs, never in the middle of a press, and in the order it was made.
    std::string lastInputTakenIn(const std::string& window)
    {
        return firstLineOf("DISPLAY=" + display->name() + " xprop -id " + window + " _NET_WM_USER_TIME 2>/dev/null");
    }

    // Returns once the station has handled every input made before the call,
    // and every press that input started has ended or waits in a box: a key
    // that acts on nothing is pressed twice, the second only once the first
    // was taken in, so that the first's turn of the event loop, with every
    // delivery queued before it, is over. `taken` is the last stamp seen.
    ::testing::AssertionResult inputHandled(const std::string& window, std::string& taken)
    {
        for (int key = 0; key < 2; ++key) {
            xdotool("key shift");
            const std::string before = taken;
            if (!eventually([&] { return (taken = lastInputTakenIn(window)) != before; }))
                return ::testing::AssertionFailure() << "the station took no key in; last stamp " << taken;
        }
        return ::testing::AssertionSuccess();
    }

    void clickTheButton(const std::string& window, const std::string& how = "click 1")
    {
        xdotool("mousemove --window " + window + " 188 549 " + how);
    }

    long stationAttachments()
    {
        return std::stol(db->rows("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> "
                                  "CURRENT_CONNECTION AND MON$SYSTEM_FLAG = 0")
                             .at(0)
                             .at(0));
    }

    void addScans(int n)
    {
        // Up to 10,000 rows in one statement; recursion alone stops at 1,024.
        db->exec("INSERT INTO TSCANSIONI (codice_card, data_ora, stato) "
                 "WITH RECURSIVE d (n) AS (SELECT 0 FROM RDB$DATABASE UNION ALL SELECT n + 1 FROM d WHERE n < 99) "
                 "SELECT 'CARD-' || (a.n * 100 + b.n), CURRENT_TIMESTAMP, 'DA_GESTIRE' FROM d a CROSS JOIN d b "
                 "WHERE a.n * 100 + b.n < " +
                 std::to_string(n));
    }

    long scansIn(const std::string& state)
    {
        return std::stol(db->rows("SELECT COUNT(*) FROM TSCANSIONI WHERE stato = '" + state + "'").at(0).at(0));
    }

    PeerReply busReply =
        PeerReply::json(200, "OK", R"([{"id":"B1","targa":"AB123CD","marca":"Iveco","modello":"Urbanway"}])");
    std::function<void()> duringUpload;
    // Whether the service judges a card not valid; all of them unless a test says otherwise.
    std::function<bool(const std::string& card)> notValid = [](const std::string&) { return true; };
    // Set for the station besides its display.
    std::vector<std::pair<std::string, std::string>> stationEnvironment;
    ServicePortTurn portTurn; // let go of after the peer has closed
    std::unique_ptr<ScriptedPeer> peer;
    std::unique_ptr<TestDatabase> db;
    std::string folder;
    std::unique_ptr<VirtualDisplay> display;
    std::unique_ptr<Child> station;
};

inline ::testing::AssertionResult endedNormallyWithZero(const std::optional<int>& status)
{
    if (!status)
        return ::testing::AssertionFailure() << "still running";
    if (WIFSIGNALED(*status))
        return ::testing::AssertionFailure() << "killed by signal " << WTERMSIG(*status);
    if (WEXITSTATUS(*status) != 0)
        return ::testing::AssertionFailure() << "exit status " << WEXITSTATUS(*status);
    return ::testing::AssertionSuccess();
}
