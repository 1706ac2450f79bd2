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

struct ScriptedPeer::State {
    struct Conn {
        int fd = -1;
        int index = 0;
        std::string in;
        bool closing = false;  // our FIN is sent; waiting for the client's
        Clock::time_point closingSince{};
    };

    int listenFd = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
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

    void run() {
        while (!stop.load()) {
            std::vector<pollfd> fds;
            fds.push_back({wakeRead, POLLIN, 0});
            fds.push_back({listenFd, POLLIN, 0});
            for (const Conn& c : conns) fds.push_back({c.fd, POLLIN, 0});

            const int n = ::poll(fds.data(), fds.size(), kPollMillis);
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
                if (fds[i].revents != 0) serviceConnection(current);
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
        conns.push_back(Conn{fd, accepted++, {}, false, {}});
    }

    void serviceConnection(std::list<Conn>::iterator c) {
        char buf[16384];
        bool ended = false;
        for (;;) {
            const ssize_t got = ::recv(c->fd, buf, sizeof buf, 0);
            if (got > 0) {
                if (!c->closing) c->in.append(buf, static_cast<std::size_t>(got));
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            ended = true;  // end of stream or an error: the client sends no more
            break;
        }
        // A client may half-close right after its request; it still gets its reply.
        const bool alive = c->closing || handleBufferedRequests(c);
        if (alive && ended) {
            ::close(c->fd);
            conns.erase(c);
        }
    }

    // Answers every complete request in the buffer, in order, as long as the
    // scripted replies keep the connection open. False when the connection
    // has been closed and erased.
    bool handleBufferedRequests(std::list<Conn>::iterator c) {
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
                resetAndClose(c->fd);
                conns.erase(c);
                return false;
            }
            std::size_t bodyLen = 0;
            if (auto cl = findHeader(req.head, "Content-Length")) {
                try {
                    bodyLen = std::stoul(*cl);
                } catch (const std::exception&) {
                    fault("unreadable Content-Length: " + *cl);
                    resetAndClose(c->fd);
                    conns.erase(c);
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

            if (!writeAll(c->fd, reply.bytes)) {
                ::close(c->fd);
                conns.erase(c);
                return false;
            }
            switch (reply.after) {
                case PeerReply::After::KeepOpen:
                    continue;
                case PeerReply::After::Reset:
                    resetAndClose(c->fd);
                    conns.erase(c);
                    return false;
                case PeerReply::After::Close:
                    // Half-close and wait for the client's FIN: closing outright
                    // could turn into a reset if the client had sent more.
                    ::shutdown(c->fd, SHUT_WR);
                    c->closing = true;
                    c->closingSince = Clock::now();
                    c->in.clear();
                    return true;
            }
        }
    }

    bool writeAll(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t put = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (put > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(put));
                continue;
            }
            if (put < 0 && errno == EINTR) continue;
            if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd p{fd, POLLOUT, 0};
                if (stop.load()) return false;
                ::poll(&p, 1, kPollMillis);
                continue;
            }
            return false;  // the client went away mid-reply; that is its business
        }
        return true;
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

ScriptedPeer::ScriptedPeer(Handler h, std::uint16_t port) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.handler = std::move(h);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) throwErrno("pipe2");
    s.wakeRead = pipeFds[0];
    s.wakeWrite = pipeFds[1];

    s.listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s.listenFd < 0) throwErrno("socket");
    if (port != 0) {
        // A fixed port is bound again by the next test while the last one's
        // connections linger in TIME_WAIT.
        const int on = 1;
        ::setsockopt(s.listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(s.listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        const int err = errno;
        ::close(s.listenFd);
        ::close(s.wakeRead);
        ::close(s.wakeWrite);
        throw std::system_error(err, std::generic_category(), "bind");
    }
    if (::listen(s.listenFd, 16) != 0) throwErrno("listen");
    socklen_t len = sizeof addr;
    if (::getsockname(s.listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throwErrno("getsockname");
    s.port = ntohs(addr.sin_port);
    setNonBlocking(s.listenFd);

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

std::string ScriptedPeer::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(state_->port);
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
