#pragma once
// Opening the Firebird client library at run time and finding its entry
// points, the system's way. Internal to the database layer.
#include <string>

// The client's name where nothing else is set: "libfbclient.so.2" on POSIX
// systems, found in the system's own order; "fbclient.dll" on Windows, where
// "fbembed.dll" is the second choice and both are looked for in the
// program's folder, then the system's, never in the working folder, and at
// last in the folder that Firebird's installer records in the registry.
std::string defaultClientLibrary();

// The library, loaded and kept, provided it has `entryPoint`: a file
// without it is no client this layer can use, and is let go again. nullptr
// when none could be, with the reason in `why` (in Italian, with the
// system's own words where it gave some; on Windows also which client is
// needed and where it was looked for).
void* openClientLibrary(const std::string& name, const char* entryPoint, std::string& why);
void* clientLibrarySymbol(void* library, const char* name);
void closeClientLibrary(void* library);
// The file the library was loaded from, for a report; empty when unknown.
std::string clientLibraryFile(void* library);

// Whether the file name of a database goes to the client marked as UTF-8
// (isc_dpb_utf8_filename). The program's texts are UTF-8; the Windows client
// would otherwise read the name in the ANSI code page, while elsewhere names
// are bytes that the client passes on as they are.
bool clientFileNamesMarkedUtf8();
