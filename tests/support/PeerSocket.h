#pragma once

// The system calls of the test peers, so that the same peers run over BSD
// sockets on POSIX systems and over Winsock on Windows. A socket is an int on
// both (Winsock's handles are small numbers), and -1 is none.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A listening socket on the loopback address of that family (IPv6 only, not
// mapped), on `port`, or on any free one when it is 0; `port` is then the
// one taken. Throws std::system_error when the address cannot be listened
// on. A fixed port may be bound again while old connections linger.
int listenOnLoopback(bool ipv6, int backlog, std::uint16_t& port);

// A non-blocking connection attempt to 127.0.0.1:port; the socket, whose
// attempt may still be under way.
int startLoopbackConnect(std::uint16_t port);
// Whether the socket's connection completed within the time.
bool connectedWithin(int fd, int milliseconds);

int acceptConnection(int listenFd);  // -1 when there is none to take
void setNonBlocking(int fd);
void closeSocket(int fd);
// Ends the connection with a reset rather than an orderly close.
void resetAndCloseSocket(int fd);
// The orderly half-close: no more bytes from us.
void shutdownSending(int fd);

// Bytes received (> 0), 0 at the end of the stream, or -1 with
// lastSocketError(). Sending never raises a signal for a closed peer.
long receiveSome(int fd, char* buffer, std::size_t size);
long sendSome(int fd, const char* data, std::size_t size);

enum class SocketError { Interrupted, WouldBlock, Other };
SocketError lastSocketError();
std::string lastSocketErrorText();

struct SocketPoll {
    int fd = -1;  // -1: left out
    bool wantRead = false;
    bool wantWrite = false;
    bool readable = false;  // input, end of stream or an error: a read will tell
    bool writable = false;
};
// Waits until one of the sockets is ready or the time has passed; the number
// ready, or -1 with lastSocketError().
int pollSockets(std::vector<SocketPoll>& sockets, int milliseconds);

// Wakes a poll from another thread. Where the system cannot poll a pipe with
// its sockets (Windows), readFd is -1 and the poll's own time limit does.
struct WakePipe {
    int readFd = -1;
    int writeFd = -1;
};
WakePipe openWakePipe();
void wake(const WakePipe& pipe);
void closeWakePipe(WakePipe& pipe);

// What this system's sockets can do, for the tests of behaviour that rests
// on it. Both hold on Linux and on Windows; Wine provides neither.
// Whether the system counts the bytes a TCP socket has received, before any
// reader takes them (TCP_INFO, SIO_TCP_INFO).
bool systemCountsBytesReceived();
// Whether a hard close (resetAndCloseSocket) reaches the other side as a
// reset, rather than as the end of the stream.
bool hardCloseIsAReset();
