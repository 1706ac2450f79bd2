#include "http/TransferSocket.h"

#include <winsock2.h>

// Windows keeps no count of the bytes a TCP socket has received.
std::uint64_t bytesArrived(curl_socket_t) { return 0; }

int closeTransferSocket(curl_socket_t fd) { return ::closesocket(fd); }
