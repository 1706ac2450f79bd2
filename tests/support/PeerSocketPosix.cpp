/*
 * Implements the test peers' socket calls over BSD sockets, keeping plain file descriptors and
 * errno. A peer opens a listener, takes connections from it, and then loops between polling and
 * reading or sending. Failures while opening sockets or pipes throw, while transfers and polls
 * return -1 and leave errno for lastSocketError(), which must be asked before another system call
 * changes it. A self-pipe lets another thread end a poll early.
 */
#include "support/PeerSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace {

// Reads errno at once, so call it directly after the failed call, with no clean-up in between.
[[noreturn]] void throwErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

int listenOnLoopback(bool v6, int backlog, std::uint16_t& port) {
    const std::uint16_t wanted = port;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throwErrno("socket");
    if (wanted != 0) {
        // A fixed port is bound again by the next test while the last one's
        // connections linger in TIME_WAIT.
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    // Large and aligned enough for either family's address, so one bind and getsockname path
    // serves both.
    sockaddr_storage storage{};
    socklen_t len = 0;
    if (v6) {
        // Must be set before bind; otherwise the socket could also take IPv4 connections as mapped
        // addresses.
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
        // Saved first because close may overwrite errno.
        const int err = errno;
        ::close(fd);
        throw std::system_error(err, std::generic_category(), "listen on loopback");
    }
    // getsockname filled in the bound address: a request for port 0 comes back as the port the
    // system chose, a fixed one unchanged.
    port = ntohs(v6 ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port
                    : reinterpret_cast<sockaddr_in&>(storage).sin_port);
    return fd;
}

int startLoopbackConnect(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) throwErrno("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    // On a non-blocking socket EINPROGRESS means the handshake is still running, so only other
    // errors end the attempt.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
        const int err = errno;
        ::close(fd);
        throw std::system_error(err, std::generic_category(), "connect");
    }
    return fd;
}

bool connectedWithin(int fd, int milliseconds) {
    pollfd p{fd, POLLOUT, 0};
    return ::poll(&p, 1, milliseconds) != 0;
}

// On Linux the accepted socket starts out blocking even if the listener is not; callers that need
// otherwise use setNonBlocking.
int acceptConnection(int listenFd) { return ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC); }

void setNonBlocking(int fd) {
    // Reads the flags first so that adding O_NONBLOCK keeps the others.
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) throwErrno("fcntl");
}

void closeSocket(int fd) { ::close(fd); }

void resetAndCloseSocket(int fd) {
    // Lingering switched on with a time of zero makes close drop unsent data and send a reset.
    linger lg{};
    lg.l_onoff = 1;
    lg.l_linger = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    ::close(fd);
}

void shutdownSending(int fd) { ::shutdown(fd, SHUT_WR); }

long receiveSome(int fd, char* buffer, std::size_t size) { return ::recv(fd, buffer, size, 0); }

// MSG_NOSIGNAL turns the SIGPIPE of a closed peer into an EPIPE error.
long sendSome(int fd, const char* data, std::size_t size) { return ::send(fd, data, size, MSG_NOSIGNAL); }

SocketError lastSocketError() {
    if (errno == EINTR) return SocketError::Interrupted;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return SocketError::WouldBlock;
    return SocketError::Other;
}

std::string lastSocketErrorText() { return std::strerror(errno); }

int pollSockets(std::vector<SocketPoll>& sockets, int milliseconds) {
    std::vector<pollfd> fds;
    fds.reserve(sockets.size());
    for (const SocketPoll& s : sockets) {
        const short events = static_cast<short>((s.wantRead ? POLLIN : 0) | (s.wantWrite ? POLLOUT : 0));
        // poll skips negative descriptors, so a left-out entry keeps its place and fds[i] still
        // matches sockets[i].
        fds.push_back({s.fd >= 0 && events != 0 ? s.fd : -1, events, 0});
    }
    const int n = ::poll(fds.data(), fds.size(), milliseconds);
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        // After a timeout or a failure n is 0 or -1, and both flags are cleared whatever revents
        // holds.
        sockets[i].readable = n > 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR));
        sockets[i].writable = n > 0 && (fds[i].revents & POLLOUT);
    }
    return n;
}

WakePipe openWakePipe() {
    int fds[2];
    // Non-blocking at both ends: a full pipe cannot stall wake(), nor an empty one its reader.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throwErrno("pipe2");
    return {fds[0], fds[1]};
}

void wake(const WakePipe& pipe) {
    const char byte = 1;
    // A failed write to a full pipe loses nothing, since the bytes already there make readFd
    // readable.
    [[maybe_unused]] auto ignored = ::write(pipe.writeFd, &byte, 1);
}

void closeWakePipe(WakePipe& pipe) {
    if (pipe.readFd >= 0) ::close(pipe.readFd);
    if (pipe.writeFd >= 0) ::close(pipe.writeFd);
    // Back to -1, so a second call closes nothing.
    pipe = {};
}

bool systemCountsBytesReceived() {
#ifdef __linux__
    return true;
#else
    return false;
#endif
}

bool hardCloseIsAReset() { return true; }
