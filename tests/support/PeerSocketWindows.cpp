// SIO_TCP_INFO is declared for Windows 10 1703 and later, before anything
// includes the system's headers.
#define NTDDI_VERSION 0x0A000003 // NTDDI_WIN10_RS2
#include "support/PeerSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>

#include <mutex>
#include <system_error>

namespace {

// Winsock must be started once in a process before any call.
void ensureStarted() {
    // The flag is shared by the whole process. If the start throws, call_once leaves it unset and
    // the next socket tries again.
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data{};
        // WSAStartup returns its error code directly; WSAGetLastError cannot be used before it has
        // succeeded.
        if (const int rc = WSAStartup(MAKEWORD(2, 2), &data); rc != 0)
            throw std::system_error(rc, std::system_category(), "WSAStartup");
    });
}

// Widens the int back to Winsock's handle type; -1 becomes INVALID_SOCKET.
SOCKET handle(int fd) { return static_cast<SOCKET>(fd); }

// Must directly follow the failed call, before another Winsock call replaces the thread's last
// error.
[[noreturn]] void throwLast(const char* what) {
    throw std::system_error(WSAGetLastError(), std::system_category(), what);
}

// Not inherited by the programs a test starts.
int newSocket(int family) {
    // Listeners and outgoing connections are both created here, so Winsock is running before any
    // handle exists to pass to the other functions.
    ensureStarted();
    const SOCKET s = WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) throwLast("socket");
    return static_cast<int>(s);
}

}  // namespace

int listenOnLoopback(bool v6, int backlog, std::uint16_t& port) {
    const std::uint16_t wanted = port;
    const int fd = newSocket(v6 ? AF_INET6 : AF_INET);
    // Windows lets two sockets share a port with SO_REUSEADDR; exclusive use
    // is what POSIX systems give, and it still binds a port in TIME_WAIT.
    const BOOL on = TRUE;
    ::setsockopt(handle(fd), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
    // Room for either family's address, which bind reads and getsockname then overwrites.
    sockaddr_storage storage{};
    int len = 0;
    if (v6) {
        const DWORD only = 1;
        ::setsockopt(handle(fd), IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&only), sizeof only);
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
    if (::bind(handle(fd), addr, len) != 0 || ::listen(handle(fd), backlog) != 0 ||
        ::getsockname(handle(fd), addr, &len) != 0) {
        // Kept before closesocket, which may set an error of its own.
        const int err = WSAGetLastError();
        ::closesocket(handle(fd));
        throw std::system_error(err, std::system_category(), "listen on loopback");
    }
    // The port as bound, in host order: for a request of 0 this is the one Windows picked.
    port = ntohs(v6 ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port
                    : reinterpret_cast<sockaddr_in&>(storage).sin_port);
    return fd;
}

int startLoopbackConnect(std::uint16_t port) {
    const int fd = newSocket(AF_INET);
    // Has to come before connect, which would otherwise block until the attempt is decided.
    setNonBlocking(fd);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    // Winsock reports a connection under way as WSAEWOULDBLOCK, where POSIX systems give
    // EINPROGRESS.
    if (::connect(handle(fd), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 &&
        WSAGetLastError() != WSAEWOULDBLOCK) {
        const int err = WSAGetLastError();
        ::closesocket(handle(fd));
        throw std::system_error(err, std::system_category(), "connect");
    }
    return fd;
}

bool connectedWithin(int fd, int milliseconds) {
    WSAPOLLFD p{handle(fd), POLLOUT, 0};
    return WSAPoll(&p, 1, milliseconds) != 0;
}

int acceptConnection(int listenFd) {
    // Unlike on Linux, the accepted socket takes over the listener's properties, non-blocking mode
    // included.
    const SOCKET s = ::accept(handle(listenFd), nullptr, nullptr);
    return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}

void setNonBlocking(int fd) {
    u_long on = 1;
    if (::ioctlsocket(handle(fd), FIONBIO, &on) != 0) throwLast("ioctlsocket");
}

void closeSocket(int fd) { ::closesocket(handle(fd)); }

void resetAndCloseSocket(int fd) {
    // A zero linger time makes closesocket abort the connection instead of sending what is queued
    // and closing in order.
    linger lg{};
    lg.l_onoff = 1;
    lg.l_linger = 0;
    ::setsockopt(handle(fd), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&lg), sizeof lg);
    ::closesocket(handle(fd));
}

void shutdownSending(int fd) { ::shutdown(handle(fd), SD_SEND); }

long receiveSome(int fd, char* buffer, std::size_t size) {
    return ::recv(handle(fd), buffer, static_cast<int>(size), 0);
}

long sendSome(int fd, const char* data, std::size_t size) {
    // Needs no flag against signals: Winsock reports a closed peer only as an error.
    return ::send(handle(fd), data, static_cast<int>(size), 0);
}

SocketError lastSocketError() {
    const int err = WSAGetLastError();
    if (err == WSAEINTR) return SocketError::Interrupted;
    if (err == WSAEWOULDBLOCK) return SocketError::WouldBlock;
    return SocketError::Other;
}

std::string lastSocketErrorText() { return std::system_category().message(WSAGetLastError()); }

int pollSockets(std::vector<SocketPoll>& sockets, int milliseconds) {
    std::vector<WSAPOLLFD> fds;
    // Left-out sockets get no entry in fds, so index[k] records which socket fds[k] stands for.
    // With sockets 0 and 2 wanted and 1 left out, index is {0, 2}, and the result in fds[1] goes
    // to sockets[2].
    std::vector<std::size_t> index;
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        const SocketPoll& s = sockets[i];
        // Cleared for the left-out ones too, and before the early return, so no result of an
        // earlier poll survives.
        sockets[i].readable = sockets[i].writable = false;
        const short events = static_cast<short>((s.wantRead ? POLLRDNORM : 0) | (s.wantWrite ? POLLWRNORM : 0));
        if (s.fd < 0 || events == 0) continue;
        fds.push_back({handle(s.fd), events, 0});
        index.push_back(i);
    }
    // WSAPoll takes no empty set: then it is only a wait.
    if (fds.empty()) {
        // A negative time of -1 converts to INFINITE, which waits without end as a poll would.
        Sleep(static_cast<DWORD>(milliseconds));
        return 0;
    }
    const int n = WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), milliseconds);
    // Runs only when something is ready; after a timeout or an error the flags stay false.
    for (std::size_t k = 0; n > 0 && k < fds.size(); ++k) {
        SocketPoll& s = sockets[index[k]];
        // A hang-up or an error counts as readable, so that the caller's next read finds out which
        // it was.
        s.readable = fds[k].revents & (POLLRDNORM | POLLHUP | POLLERR);
        s.writable = fds[k].revents & POLLWRNORM;
    }
    return n;
}

// Both ends stay -1, so pollSockets leaves readFd out and a waiting thread notices a wake only
// when its time limit passes.
WakePipe openWakePipe() { return {}; }

void wake(const WakePipe&) {}

void closeWakePipe(WakePipe& pipe) { pipe = {}; }

namespace {

// A connection over loopback, both ends blocking; closed with the object.
struct LoopbackPair {
    // -1 marks an end that is not open, which the destructor passes over.
    int listener = -1, client = -1, server = -1;
    LoopbackPair() {
        std::uint16_t port = 0;
        // Port 0 asks for a free one and is replaced by it, ready for the connect below.
        listener = listenOnLoopback(false, 1, port);
        client = newSocket(AF_INET);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        // Completes against the listener's backlog before accept is called, so one thread can make
        // both ends.
        if (::connect(handle(client), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throwLast("connect");
        server = acceptConnection(listener);
        if (server < 0) throwLast("accept");
    }
    ~LoopbackPair() {
        for (int fd : {listener, client, server})
            if (fd >= 0) closeSocket(fd);
    }
};

}  // namespace

bool systemCountsBytesReceived() {
    LoopbackPair pair;
    ::send(handle(pair.server), "x", 1, 0);
    // This blocking read waits until the byte has arrived, so the count is not asked for too
    // early.
    char byte = 0;
    ::recv(handle(pair.client), &byte, 1, 0);
    // Version 0 selects the TCP_INFO_v0 layout passed as the output buffer.
    DWORD version = 0;
    TCP_INFO_v0 info{};
    DWORD returned = 0;
    // A system that lacks the request fails the call, and one that answers without counting gives
    // a BytesIn other than 1; both yield false.
    return WSAIoctl(handle(pair.client), SIO_TCP_INFO, &version, sizeof version, &info, sizeof info, &returned,
                    nullptr, nullptr) == 0 &&
           info.BytesIn == 1;
}

bool hardCloseIsAReset() {
    LoopbackPair pair;
    ::send(handle(pair.server), "x", 1, 0);
    resetAndCloseSocket(pair.server);
    // Already closed; without this the destructor would close the same number again, which may by
    // then belong to another socket.
    pair.server = -1;
    char buffer[4];
    int got = 0;
    // Reads past the byte sent before the close, if it is still delivered, up to how the stream
    // ends: 0 for an orderly end, negative for an error.
    while ((got = ::recv(handle(pair.client), buffer, sizeof buffer, 0)) > 0) {
    }
    return got < 0 && WSAGetLastError() == WSAECONNRESET;
}
