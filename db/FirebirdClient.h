#pragma once
#include <cstdint>
#include <string>

// The Firebird client library is loaded at run time, when the first
// attachment is made, not linked at build time: a machine without it still
// starts the station, and the absence is reported like any other failure to
// open the database (a DbError naming the library).

// The library the next load attempt opens; by default "libfbclient.so.2"
// ("fbclient.dll" on Windows), found in the system's library search order
// (on Windows: db/ClientLibrary.h says where). A name with a '/' is a path.
// Once a load has succeeded the client stays for the life of the process and
// the name no longer matters; after a failed load the next attempt uses
// whatever name is set then.
void setFirebirdClientLibrary(std::string name);
std::string firebirdClientLibrary();

// The client shuts down every attachment it holds when the process receives
// SIGINT or SIGTERM. The station handles those signals itself, so the layer
// refuses that shutdown; this counts the refusals (for tests and logs).
std::uint64_t firebirdSignalShutdownsRefused();
