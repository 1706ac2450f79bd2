/*
 * Reads the kernel's TCP receive counter on Linux, reports 0 elsewhere, and closes sockets for
 * curl.
 */
#include "http/TransferSocket.h"

#include <sys/socket.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/tcp.h>
#include <netinet/in.h>
#endif

#include <cstddef>

std::uint64_t bytesArrived(curl_socket_t fd) {
#ifdef __linux__
    if (fd == CURL_SOCKET_BAD) return 0;
    tcp_info info{};
    socklen_t len = sizeof info;
    // An older kernel may fill in a shorter tcp_info, so the returned length must cover the whole
    // counter.
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 &&
        len >= offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return info.tcpi_bytes_received;
#else
    (void)fd;
#endif
    return 0;
}

int closeTransferSocket(curl_socket_t fd) { return ::close(fd); }
