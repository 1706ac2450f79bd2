#pragma once

// A stand-in for the bus operator's service, for development only: it serves
// a fixed fleet and line network and judges uploaded card scans by a rule
// simple enough to predict by eye, so that the station can be tried by hand,
// driven from scripts and measured without the real service.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bus_service {

// A card is judged not valid when its code is empty, starts with "X" or "x",
// or ends in an odd digit (1, 3, 5, 7, 9); every other card is valid.
bool cardIsNotValid(std::string_view cardCode);

extern const char* const kRuleText;  // the rule above, for --help

struct Reply {
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::string body;
    // A line for the request log, after method, path and status.
    std::string note;
};

// Routes one complete request. The query part of the target is ignored.
Reply handle(std::string_view method, std::string_view target, std::string_view body);

// The verdicts for an upload body {"data":[{scan element}, ...]}, as the JSON
// array text the service answers with. Throws std::invalid_argument (with a
// message fit for the client) for a body that is not such a document.
std::string verdictsFor(std::string_view uploadBody, std::size_t* count = nullptr);

std::string reasonPhrase(int status);

// HTTP/1.0 and 1.1 on one listening socket, one connection at a time, each
// closed after its reply. The socket is bound when the object is built, so
// port() is known (and connectable) before run() starts.
class Server {
public:
    // port 0 picks a free one. Throws std::runtime_error when it cannot bind.
    explicit Server(std::uint16_t port, const std::string& address = "127.0.0.1");
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::uint16_t port() const { return port_; }

    // Serves until stop(); logs one line per request to stderr unless quiet.
    void run();
    // Safe from a signal handler and from any thread.
    void stop() noexcept;
    void setQuiet(bool quiet) { quiet_ = quiet; }
    // Keeps every request's bytes as received, head and body, one file per
    // request in this folder (0001.http, 0002.http, ...): what a client sent,
    // byte for byte, for comparing two clients. Empty: none kept.
    void setRecordFolder(std::string folder) { recordFolder_ = std::move(folder); }

private:
    void serveConnection(int fd, const std::string& peer);

    int listenFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    bool quiet_ = false;
    std::string recordFolder_;
    unsigned recorded_ = 0;
};

}  // namespace bus_service
