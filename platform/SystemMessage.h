#pragma once
// What the system says about one of its error codes, on every system: the
// one place where a system's failure becomes words.
#include <string>
#include <system_error>

// The system's own words for the code, in UTF-8 and in the system's
// language, without the full stop and line break that Windows ends them
// with. On Windows the code follows: "Accesso negato (errore 5)", and a code
// the system has no words for gives "errore 5" alone. On POSIX systems the
// code is an errno value and the words are strerror's.
std::string systemMessage(unsigned long code);

// The category of std::system_error for the codes above (GetLastError's on
// Windows, errno's elsewhere), whose message is systemMessage: the C++
// library's own system category only gives "Unknown error" for most Windows
// codes on this compiler.
const std::error_category& systemErrorCategory();

// A std::system_error for `code` in that category: "what: the system's words".
inline std::system_error systemError(unsigned long code, const std::string& what)
{
    return std::system_error(static_cast<int>(code), systemErrorCategory(), what);
}
