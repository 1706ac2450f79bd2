#pragma once

// A real HTTP peer on loopback for wire tests: it records every request byte
// for byte and answers with exactly the bytes a test scripts, so the tests see
// what the client really puts on the wire and how it reacts to replies that a
// real server library would never produce (odd framing, resets, bad status).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct PeerRequest {
    std::string raw;          // every byte of the request, head and body
    std::string requestLine;  // first line, without CR LF
    std::string head;         // header lines after the request line, each with its CR LF,
                              // without the empty line that ends them
    std::string body;         // Content-Length bytes after the empty line
    int connection = 0;       // 0-based number of the accepted connection it came on

    // First header of that name (case-insensitive), value trimmed; nullopt if absent.
    std::optional<std::string> header(std::string_view name) const;
};

struct PeerReply {
    std::string bytes;  // written exactly as given
    enum class After { KeepOpen, Close, Reset } after = After::Close;
    // Pacing, for a slow or silent service: the bytes go out in pieces of
    // this many (0: all in one piece), with `pause` before each piece. The
    // peer serves its other connections meanwhile.
    std::size_t pieceSize = 0;
    std::chrono::milliseconds pause{0};

    // A complete reply framed by Content-Length, followed by closing the connection.
    static PeerReply json(int status, std::string_view reason, std::string body,
                          std::string contentType = "application/json");
    // Writes nothing and resets the connection.
    static PeerReply reset();
    // Reads the request and never answers, keeping the connection open.
    static PeerReply silence();
    // These bytes, one piece of `pieceSize` bytes after each `pause`.
    PeerReply paced(std::size_t pieceSize, std::chrono::milliseconds pause) &&;
};

enum class PeerAddress { Ipv4Loopback, Ipv6Loopback };

class ScriptedPeer {
public:
    using Handler = std::function<PeerReply(const PeerRequest&)>;

    // Listens on the given port, or on any free one. Throws std::system_error
    // when the address cannot be listened on (a machine without IPv6
    // loopback, or a port taken). A fixed port is for programs that reach
    // their service at a fixed address.
    explicit ScriptedPeer(Handler h, PeerAddress at = PeerAddress::Ipv4Loopback, std::uint16_t port = 0);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    std::string baseUrl() const;      // "http://" followed by hostAndPort()
    std::string hostAndPort() const;  // "127.0.0.1:PORT" or "[::1]:PORT"
    std::uint16_t port() const;
    std::vector<PeerRequest> requests() const;
    void setHandler(Handler h);

    // Problems seen on the peer's side (a handler that threw, a request it
    // could not parse); a test that expects a clean exchange can check it is empty.
    std::vector<std::string> faults() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A loopback port that nothing listens on at the moment of the call.
std::uint16_t unusedLoopbackPort();

// Whether this machine can listen on the IPv6 loopback address.
bool ipv6LoopbackAvailable();

// A loopback port whose connection attempts are never answered, the way an
// unreachable host's are not: it listens with a full accept queue, so the
// system drops every new attempt's first packet and the client waits.
class StalledPort {
public:
    StalledPort();
    ~StalledPort();
    StalledPort(const StalledPort&) = delete;
    StalledPort& operator=(const StalledPort&) = delete;
    std::uint16_t port() const { return port_; }

private:
    void release();
    int listenFd_ = -1;
    std::vector<int> fillers_;
    std::uint16_t port_ = 0;
};
