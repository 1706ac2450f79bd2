#pragma once

// UTF-8 writing shared by both sides of the reply decoding (iconv, or the
// Windows code pages).

#include <cstdint>
#include <string>
#include <string_view>

// Appends one code point, U+0000 to U+10FFFF, as UTF-8.
void appendUtf8(std::string& out, std::uint32_t cp);

// ISO-8859-1: every byte is the code point of the same number.
std::string decodeLatin1(std::string_view bytes);
