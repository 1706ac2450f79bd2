#include "support/ScriptedPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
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

[[noreturn]] void throwErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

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

void setNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) throwErrno("fcntl");
}

void resetAndClose(int fd) {
    linger lg{};
    lg.l_onoff = 1;
    lg.l_linger = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    ::close(fd);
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
    int wakeRead = -1;
    int wakeWrite = -1;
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
            std::vector<pollfd> fds;
            fds.push_back({wakeRead, POLLIN, 0});
            fds.push_back({listenFd, POLLIN, 0});
            for (const Conn& c : conns) {
                short events = c.inputDone ? 0 : POLLIN;
                if (c.writeDue(now)) events |= POLLOUT;
                if (!c.out.empty() && !c.writeDue(now)) {
                    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(c.out.front().dueAt - now);
                    timeout = std::min(timeout, static_cast<int>(wait.count()));
                }
                // A socket with nothing asked of it is left out: poll would
                // report its hang-up at once, every time round.
                fds.push_back({events != 0 ? c.fd : -1, events, 0});
            }

            const int n = ::poll(fds.data(), fds.size(), timeout);
            if (n < 0) {
                if (errno == EINTR) continue;
                fault(std::string("poll: ") + std::strerror(errno));
                return;
            }
            if (stop.load()) return;

            if (fds[1].revents & POLLIN) acceptOne();

            // The pollfd entries past the first two follow the list order as it
            // was before acceptOne appended, so walk the list in step with them.
            auto it = conns.begin();
            for (std::size_t i = 2; i < fds.size(); ++i) {
                auto current = it++;
                if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) && !current->inputDone)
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
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;  // the client may have given up already; nothing to record
        try {
            setNonBlocking(fd);
        } catch (const std::exception& e) {
            fault(e.what());
            ::close(fd);
            return;
        }
        Conn c;
        c.fd = fd;
        c.index = accepted++;
        conns.push_back(std::move(c));
    }

    void erase(ConnIt c, bool reset = false) {
        if (reset)
            resetAndClose(c->fd);
        else
            ::close(c->fd);
        conns.erase(c);
    }

    void readInput(ConnIt c) {
        char buf[16384];
        for (;;) {
            const ssize_t got = ::recv(c->fd, buf, sizeof buf, 0);
            if (got > 0) {
                if (!c->closing && !c->answered) c->in.append(buf, static_cast<std::size_t>(got));
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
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
                const ssize_t put = ::send(c->fd, bytes.data() + p.written, p.pieceLeft, MSG_NOSIGNAL);
                if (put < 0 && errno == EINTR) continue;
                if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // wait for room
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
                    ::shutdown(c->fd, SHUT_WR);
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
                ::close(it->fd);
                it = conns.erase(it);
            } else {
                ++it;
            }
        }
    }

    void closeAll() {
        for (Conn& c : conns) ::close(c.fd);
        conns.clear();
    }
};

namespace {

// A listening socket on the loopback address of that family, any port.
int listenOnLoopback(PeerAddress at, int backlog, std::uint16_t& port) {
    const std::uint16_t wanted = port;
    const bool v6 = at == PeerAddress::Ipv6Loopback;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throwErrno("socket");
    if (wanted != 0) {
        // A fixed port is bound again by the next test while the last one's
        // connections linger in TIME_WAIT.
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    sockaddr_storage storage{};
    socklen_t len = 0;
    if (v6) {
        const int only = 1;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
        auto& a = reinterpret_cast<sockaddr_in6&>(storage);
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        a.sin6_port = htons(wanted);
        len = sizeof a;
    } else {
        auto& a = reinterpret_cast<sockaddr_in&>(storage);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(wanted);
        len = sizeof a;
    }
    auto* addr = reinterpret_cast<sockaddr*>(&storage);
    if (::bind(fd, addr, len) != 0 || ::listen(fd, backlog) != 0 || ::getsockname(fd, addr, &len) != 0) {
        const int err = errno;
        ::close(fd);
        throw std::system_error(err, std::generic_category(), "listen on loopback");
    }
    port = ntohs(v6 ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port
                    : reinterpret_cast<sockaddr_in&>(storage).sin_port);
    return fd;
}

}  // namespace

ScriptedPeer::ScriptedPeer(Handler h, PeerAddress at, std::uint16_t port) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.handler = std::move(h);
    s.address = at;
    s.port = port;

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) throwErrno("pipe2");
    s.wakeRead = pipeFds[0];
    s.wakeWrite = pipeFds[1];
    try {
        s.listenFd = listenOnLoopback(at, 16, s.port);
        setNonBlocking(s.listenFd);
    } catch (...) {
        ::close(s.wakeRead);
        ::close(s.wakeWrite);
        if (s.listenFd >= 0) ::close(s.listenFd);
        throw;
    }

    s.thread = std::thread([&s] { s.run(); });
}

ScriptedPeer::~ScriptedPeer() {
    State& s = *state_;
    s.stop.store(true);
    const char wake = 1;
    [[maybe_unused]] auto ignored = ::write(s.wakeWrite, &wake, 1);
    if (s.thread.joinable()) s.thread.join();
    s.closeAll();
    ::close(s.listenFd);
    ::close(s.wakeRead);
    ::close(s.wakeWrite);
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
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throwErrno("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        const int err = errno;
        ::close(fd);
        throw std::system_error(err, std::generic_category(), "bind");
    }
    ::close(fd);  // bound but never listening, and now released: connects are refused
    return ntohs(addr.sin_port);
}

bool ipv6LoopbackAvailable() {
    try {
        std::uint16_t anyPort = 0;
        ::close(listenOnLoopback(PeerAddress::Ipv6Loopback, 1, anyPort));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

StalledPort::StalledPort() {
    port_ = 0;
    listenFd_ = listenOnLoopback(PeerAddress::Ipv4Loopback, 0, port_);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port_);
    // Connections that nobody accepts fill the queue; the attempt that no
    // longer completes shows it is full.
    for (int i = 0; i < 8; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            const int err = errno;
            release();
            throw std::system_error(err, std::generic_category(), "socket");
        }
        fillers_.push_back(fd);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) continue;
        if (errno != EINPROGRESS) {
            const int err = errno;
            release();
            throw std::system_error(err, std::generic_category(), "connect");
        }
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 300) == 0) return;
    }
    release();
    throw std::runtime_error("the loopback listener kept accepting connections; cannot stall one");
}

StalledPort::~StalledPort() { release(); }

void StalledPort::release() {
    for (int fd : fillers_) ::close(fd);
    fillers_.clear();
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
}
