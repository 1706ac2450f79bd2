#pragma once
// Opening the Firebird client library at run time and finding its entry
// points, the system's way. Internal to the database layer.
#include <string>

// The client's name where nothing else is set: "libfbclient.so.2" on POSIX
// systems, "fbclient.dll" on Windows; either is looked for in the system's
// own order (on Windows the program's folder first).
std::string defaultClientLibrary();

// The library, loaded and kept; nullptr when it cannot be, with the
// system's reason in `why`.
void* openClientLibrary(const std::string& name, std::string& why);
void* clientLibrarySymbol(void* library, const char* name);
void closeClientLibrary(void* library);

// Whether the file name of a database goes to the client marked as UTF-8
// (isc_dpb_utf8_filename). The program's texts are UTF-8; the Windows client
// would otherwise read the name in the ANSI code page, while elsewhere names
// are bytes that the client passes on as they are.
bool clientFileNamesMarkedUtf8();
