#include "support/ScriptedPeer.h"

#include "support/PeerSocket.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <deque>
#include <exception>
#include <list>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The loop wakes this often even with nothing to do, so a stop request is seen promptly.
constexpr int kPollMillis = 100;
// A connection we half-closed is dropped after this long even if the client
// never closes its side, so a misbehaving client cannot keep the peer busy.
constexpr auto kLingerAfterClose = std::chrono::seconds(5);

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::optional<std::string> findHeader(std::string_view head, std::string_view name) {
    const std::string wanted = lower(name);
    while (!head.empty()) {
        const auto eol = head.find("\r\n");
        const std::string_view line = head.substr(0, eol);
        head = eol == std::string_view::npos ? std::string_view{} : head.substr(eol + 2);
        const auto colon = line.find(':');
        if (colon != std::string_view::npos && lower(line.substr(0, colon)) == wanted)
            return std::string(trim(line.substr(colon + 1)));
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> PeerRequest::header(std::string_view name) const {
    return findHeader(head, name);
}

PeerReply PeerReply::json(int status, std::string_view reason, std::string body,
                          std::string contentType) {
    std::string bytes = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    if (!contentType.empty()) bytes += "Content-Type: " + contentType + "\r\n";
    bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    bytes += "Connection: close\r\n\r\n";
    bytes += body;
    return PeerReply{std::move(bytes), After::Close};
}

PeerReply PeerReply::reset() {
    return PeerReply{std::string{}, After::Reset};
}

PeerReply PeerReply::silence() {
    return PeerReply{std::string{}, After::KeepOpen};
}

PeerReply PeerReply::paced(std::size_t size, std::chrono::milliseconds gap) && {
    pieceSize = size;
    pause = gap;
    return std::move(*this);
}

struct ScriptedPeer::State {
    // A reply on its way out, piece by piece.
    struct Pending {
        PeerReply reply;
        std::size_t written = 0;
        std::size_t pieceLeft = 0;  // bytes of the current piece still to write; 0 before it starts
        Clock::time_point dueAt{};  // when the next piece may start
    };
    struct Conn {
        int fd = -1;
        int index = 0;
        std::string in;
        bool inputDone = false;  // the client sends no more
        bool answered = false;   // a reply that ends the connection is queued; later requests are not read
        bool closing = false;    // our FIN is sent; waiting for the client's
        Clock::time_point closingSince{};
        std::deque<Pending> out;

        bool writeDue(Clock::time_point now) const { return !out.empty() && out.front().dueAt <= now; }
    };
    using ConnIt = std::list<Conn>::iterator;

    int listenFd = -1;
    WakePipe wakePipe;
    PeerAddress address = PeerAddress::Ipv4Loopback;
    std::uint16_t port = 0;
    std::atomic<bool> stop{false};

    mutable std::mutex mutex;
    Handler handler;
    std::vector<PeerRequest> requests;
    std::vector<std::string> faults;

    std::list<Conn> conns;
    int accepted = 0;
    std::thread thread;

    void fault(std::string what) {
        std::lock_guard lock(mutex);
        faults.push_back(std::move(what));
    }

    // Waits for input, for a socket that can take more of a reply, or for
    // the next paced piece to fall due, whichever comes first.
    void run() {
        while (!stop.load()) {
            auto now = Clock::now();
            int timeout = kPollMillis;
            std::vector<SocketPoll> fds;
            fds.push_back({wakePipe.readFd, true});
            fds.push_back({listenFd, true});
            for (const Conn& c : conns) {
                if (!c.out.empty() && !c.writeDue(now)) {
                    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(c.out.front().dueAt - now);
                    timeout = std::min(timeout, static_cast<int>(wait.count()));
                }
                // A socket with nothing asked of it is left out: poll would
                // report its hang-up at once, every time round.
                fds.push_back({c.fd, !c.inputDone, c.writeDue(now)});
            }

            const int n = pollSockets(fds, timeout);
            if (n < 0) {
                if (lastSocketError() == SocketError::Interrupted) continue;
                fault("poll: " + lastSocketErrorText());
                return;
            }
            if (stop.load()) return;

            if (fds[1].readable) acceptOne();

            // The pollfd entries past the first two follow the list order as it
            // was before acceptOne appended, so walk the list in step with them.
            auto it = conns.begin();
            for (std::size_t i = 2; i < fds.size(); ++i) {
                auto current = it++;
                if (fds[i].readable && !current->inputDone)
                    readInput(current);
            }
            now = Clock::now();
            for (auto c = conns.begin(); c != conns.end();) {
                auto current = c++;
                sendDue(current, now);
            }
            dropStaleClosing();
        }
    }

    void acceptOne() {
        const int fd = acceptConnection(listenFd);
        if (fd < 0) return;  // the client may have given up already; nothing to record
        try {
            setNonBlocking(fd);
        } catch (const std::exception& e) {
            fault(e.what());
            closeSocket(fd);
            return;
        }
        Conn c;
        c.fd = fd;
        c.index = accepted++;
        conns.push_back(std::move(c));
    }

    void erase(ConnIt c, bool reset = false) {
        if (reset)
            resetAndCloseSocket(c->fd);
        else
            closeSocket(c->fd);
        conns.erase(c);
    }

    void readInput(ConnIt c) {
        char buf[16384];
        for (;;) {
            const long got = receiveSome(c->fd, buf, sizeof buf);
            if (got > 0) {
                if (!c->closing && !c->answered) c->in.append(buf, static_cast<std::size_t>(got));
                continue;
            }
            const SocketError error = got < 0 ? lastSocketError() : SocketError::Other;
            if (got < 0 && error == SocketError::Interrupted) continue;
            if (got < 0 && error == SocketError::WouldBlock) break;
            c->inputDone = true;  // end of stream or an error: the client sends no more
            break;
        }
        // A client may half-close right after its request; it still gets its reply.
        if (!c->closing && !c->answered && !handleBufferedRequests(c)) return;
        // Nothing more will come and nothing is left to say.
        if (c->inputDone && c->out.empty()) erase(c);
    }

    // Queues a reply for every complete request in the buffer, in order, up
    // to one that ends the connection. False when the connection has been
    // closed and erased.
    bool handleBufferedRequests(ConnIt c) {
        for (;;) {
            const auto headEnd = c->in.find("\r\n\r\n");
            if (headEnd == std::string::npos) return true;

            PeerRequest req;
            const auto lineEnd = c->in.find("\r\n");
            req.requestLine = c->in.substr(0, lineEnd);
            req.head = lineEnd == headEnd ? std::string{}
                                          : c->in.substr(lineEnd + 2, headEnd - lineEnd);
            req.connection = c->index;

            if (auto te = findHeader(req.head, "Transfer-Encoding")) {
                fault("request with Transfer-Encoding " + *te + " is not supported by the peer");
                erase(c, true);
                return false;
            }
            std::size_t bodyLen = 0;
            if (auto cl = findHeader(req.head, "Content-Length")) {
                try {
                    bodyLen = std::stoul(*cl);
                } catch (const std::exception&) {
                    fault("unreadable Content-Length: " + *cl);
                    erase(c, true);
                    return false;
                }
            }
            const std::size_t total = headEnd + 4 + bodyLen;
            if (c->in.size() < total) return true;

            req.body = c->in.substr(headEnd + 4, bodyLen);
            req.raw = c->in.substr(0, total);
            c->in.erase(0, total);

            Handler h;
            {
                // Recorded before the reply goes out, so a client call that has
                // returned always finds its request in requests().
                std::lock_guard lock(mutex);
                requests.push_back(req);
                h = handler;
            }

            PeerReply reply;
            try {
                if (!h) throw std::logic_error("no handler set");
                reply = h(req);
            } catch (const std::exception& e) {
                fault(std::string("handler threw: ") + e.what());
                reply = PeerReply::reset();
            } catch (...) {
                fault("handler threw a non-standard exception");
                reply = PeerReply::reset();
            }

            const bool ends = reply.after != PeerReply::After::KeepOpen;
            Pending p;
            p.dueAt = Clock::now() + reply.pause;
            p.reply = std::move(reply);
            c->out.push_back(std::move(p));
            if (ends) {
                c->answered = true;
                c->in.clear();
                return true;
            }
        }
    }

    // Writes what is due of the replies queued on the connection, and ends
    // the connection as a reply says once all of it is out.
    void sendDue(ConnIt c, Clock::time_point now) {
        while (c->writeDue(now)) {
            Pending& p = c->out.front();
            const std::string& bytes = p.reply.bytes;
            while (p.written < bytes.size()) {
                if (p.pieceLeft == 0) {
                    if (p.written > 0 && p.reply.pieceSize != 0 && now < p.dueAt) return;
                    p.pieceLeft = p.reply.pieceSize == 0 ? bytes.size() - p.written
                                                         : std::min(p.reply.pieceSize, bytes.size() - p.written);
                }
                const long put = sendSome(c->fd, bytes.data() + p.written, p.pieceLeft);
                const SocketError error = put < 0 ? lastSocketError() : SocketError::Other;
                if (put < 0 && error == SocketError::Interrupted) continue;
                if (put < 0 && error == SocketError::WouldBlock) return;  // wait for room
                if (put <= 0) {
                    erase(c);  // the client went away mid-reply; that is its business
                    return;
                }
                p.written += static_cast<std::size_t>(put);
                p.pieceLeft -= static_cast<std::size_t>(put);
                if (p.pieceLeft == 0 && p.written < bytes.size()) {
                    p.dueAt = now + p.reply.pause;
                    if (p.reply.pause.count() > 0) return;
                }
            }
            const PeerReply::After after = p.reply.after;
            c->out.pop_front();
            switch (after) {
                case PeerReply::After::KeepOpen:
                    continue;
                case PeerReply::After::Reset:
                    erase(c, true);
                    return;
                case PeerReply::After::Close:
                    if (c->inputDone) {
                        erase(c);
                        return;
                    }
                    // Half-close and wait for the client's FIN: closing outright
                    // could turn into a reset if the client had sent more.
                    shutdownSending(c->fd);
                    c->closing = true;
                    c->closingSince = now;
                    c->out.clear();
                    return;
            }
        }
        if (c->inputDone && c->out.empty() && !c->closing) erase(c);
    }

    void dropStaleClosing() {
        const auto now = Clock::now();
        for (auto it = conns.begin(); it != conns.end();) {
            if (it->closing && now - it->closingSince > kLingerAfterClose) {
                closeSocket(it->fd);
                it = conns.erase(it);
            } else {
                ++it;
            }
        }
    }

    void closeAll() {
        for (Conn& c : conns) closeSocket(c.fd);
        conns.clear();
    }
};

ScriptedPeer::ScriptedPeer(Handler h, PeerAddress at, std::uint16_t port) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.handler = std::move(h);
    s.address = at;
    s.port = port;

    s.wakePipe = openWakePipe();
    try {
        s.listenFd = listenOnLoopback(at == PeerAddress::Ipv6Loopback, 16, s.port);
        setNonBlocking(s.listenFd);
    } catch (...) {
        closeWakePipe(s.wakePipe);
        if (s.listenFd >= 0) closeSocket(s.listenFd);
        throw;
    }

    s.thread = std::thread([&s] { s.run(); });
}

ScriptedPeer::~ScriptedPeer() {
    State& s = *state_;
    s.stop.store(true);
    wake(s.wakePipe);
    if (s.thread.joinable()) s.thread.join();
    s.closeAll();
    closeSocket(s.listenFd);
    closeWakePipe(s.wakePipe);
}

std::string ScriptedPeer::baseUrl() const { return "http://" + hostAndPort(); }

std::string ScriptedPeer::hostAndPort() const {
    const std::string host = state_->address == PeerAddress::Ipv6Loopback ? "[::1]" : "127.0.0.1";
    return host + ":" + std::to_string(state_->port);
}

std::uint16_t ScriptedPeer::port() const { return state_->port; }

std::vector<PeerRequest> ScriptedPeer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

void ScriptedPeer::setHandler(Handler h) {
    std::lock_guard lock(state_->mutex);
    state_->handler = std::move(h);
}

std::vector<std::string> ScriptedPeer::faults() const {
    std::lock_guard lock(state_->mutex);
    return state_->faults;
}

std::uint16_t unusedLoopbackPort() {
    std::uint16_t port = 0;
    // Listening, then released: connects are refused.
    closeSocket(listenOnLoopback(false, 1, port));
    return port;
}

bool ipv6LoopbackAvailable() {
    try {
        std::uint16_t anyPort = 0;
        closeSocket(listenOnLoopback(true, 1, anyPort));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

StalledPort::StalledPort() {
    port_ = 0;
    listenFd_ = listenOnLoopback(false, 0, port_);
    // Connections that nobody accepts fill the queue; the attempt that no
    // longer completes shows it is full.
    try {
        for (int i = 0; i < 8; ++i) {
            const int fd = startLoopbackConnect(port_);
            fillers_.push_back(fd);
            if (!connectedWithin(fd, 300)) return;
        }
    } catch (...) {
        release();
        throw;
    }
    release();
    throw std::runtime_error("the loopback listener kept accepting connections; cannot stall one");
}

StalledPort::~StalledPort() { release(); }

void StalledPort::release() {
    for (int fd : fillers_) closeSocket(fd);
    fillers_.clear();
    if (listenFd_ >= 0) closeSocket(listenFd_);
    listenFd_ = -1;
}
