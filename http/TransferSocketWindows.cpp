// The count of bytes received (SIO_TCP_INFO, TCP_INFO_v0) is declared for
// Windows 10 1703 and later, before anything includes the system's headers;
// older systems refuse the request at run time, and the callbacks' bytes
// have to do.
#define NTDDI_VERSION 0x0A000003 // NTDDI_WIN10_RS2
#include "http/TransferSocket.h"

#include <winsock2.h>
#include <mstcpip.h>

std::uint64_t bytesArrived(curl_socket_t fd)
{
    if (fd == CURL_SOCKET_BAD)
        return 0;
    DWORD version = 0;
    TCP_INFO_v0 info{};
    DWORD returned = 0;
    if (WSAIoctl(fd, SIO_TCP_INFO, &version, sizeof version, &info, sizeof info, &returned, nullptr, nullptr) == 0 &&
        returned >= sizeof info)
        return info.BytesIn;
    return 0;
}

int closeTransferSocket(curl_socket_t fd) { return ::closesocket(fd); }
