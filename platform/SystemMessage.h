#pragma once
// Windows only: what the system says about one of its error codes.
#include <string>
#include <system_error>

// The system's own words for the code, in UTF-8 and in the system's
// language, without the full stop and line break it ends them with,
// followed by the code: "Accesso negato (errore 5)". A code the system has
// no words for gives "errore 5" alone.
std::string systemMessage(unsigned long code);

// Error codes of GetLastError and the like, described by systemMessage: the
// C++ library's own system category only gives "Unknown error" for most of
// them on this compiler.
const std::error_category& systemErrorCategory();
