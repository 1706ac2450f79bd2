#pragma once
#include <cstddef>
#include <string>

// Bytes from the system's cryptographic generator (getrandom on POSIX
// systems, BCryptGenRandom on Windows). Throws std::system_error when the
// system cannot give them; never falls back to anything weaker.
std::string systemRandomBytes(std::size_t count);
