#pragma once

// Turning reply bodies into the program's text, which is UTF-8 throughout.

#include <string>
#include <string_view>

// The "charset" parameter of a Content-Type value, unquoted; "" when none is named.
std::string charsetOf(std::string_view contentType);

// Decodes bytes in the named charset. An empty or unrecognised name means
// ISO-8859-1 (every byte is the code point of the same number), never UTF-8.
// Byte sequences invalid in the charset become U+FFFD rather than failing.
// The names are those the system's converter knows: iconv's on POSIX
// systems, on Windows a table of the same names over its code pages.
std::string decodeToUtf8(std::string_view bytes, std::string_view charset);

// Decodes bytes in the system's legacy (ANSI) code page: on Windows the one
// the system is set to, elsewhere Windows-1252, the ANSI code page of the
// Western European systems the station is made for. A byte-order mark is
// not special and decodes like any other bytes.
std::string decodeLegacy(std::string_view bytes);
