#pragma once
// Where this process's own program file lies: the folder the station, its
// launcher and the setup load their code and find their neighbours from.
#include <string>

// The folder, in UTF-8, without a trailing separator. Throws
// std::system_error when the system cannot say.
std::string programFolder();

#ifdef _WIN32
// The same in UTF-16; empty when the system cannot say, GetLastError then
// telling why.
std::wstring programFolderWide();
#endif
