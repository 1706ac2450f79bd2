#pragma once

// A real HTTP peer on loopback for wire tests: it records every request byte
// for byte and answers with exactly the bytes a test scripts, so the tests see
// what the client really puts on the wire and how it reacts to replies that a
// real server library would never produce (odd framing, resets, bad status).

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

    // A complete reply framed by Content-Length, followed by closing the connection.
    static PeerReply json(int status, std::string_view reason, std::string body,
                          std::string contentType = "application/json");
    // Writes nothing and resets the connection.
    static PeerReply reset();
};

class ScriptedPeer {
public:
    using Handler = std::function<PeerReply(const PeerRequest&)>;

    // port 0: any free loopback port. A fixed port is for programs that
    // reach their service at a fixed address; it may be taken by another
    // program, and then the constructor throws.
    explicit ScriptedPeer(Handler h, std::uint16_t port = 0);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    std::string baseUrl() const;  // "http://127.0.0.1:PORT"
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
