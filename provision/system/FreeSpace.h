#pragma once
// The free space of the file system that holds a path, for the setup's
// check: a full disk stops the reader and the station alike.
#include <cstdint>
#include <string>

// Bytes that a process of an ordinary user could still write there. Throws
// std::system_error with the system's reason.
std::uint64_t freeSpaceAt(const std::string& path);
