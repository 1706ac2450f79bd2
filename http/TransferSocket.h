#pragma once

// What the transfer asks of the system about the socket curl opened for it.
// Internal to the HTTP layer.

#include <curl/curl.h>

#include <cstdint>

// Bytes that have arrived on the socket, whether or not curl has made a whole
// header line of them yet, so that a peer trickling its head is seen to be
// alive. 0 where the system cannot tell (or no socket is open): then the
// callbacks' own bytes have to do.
std::uint64_t bytesArrived(curl_socket_t fd);

// Closes a socket that curl hands back; 0 on success, as curl expects.
int closeTransferSocket(curl_socket_t fd);
