#pragma once
// Windows only. The program's texts are UTF-8 and the system's wide
// functions take UTF-16: every crossing goes through these two.
#include <optional>
#include <string>
#include <string_view>

// Bytes that are not UTF-8 become U+FFFD.
std::wstring utf16Of(std::string_view utf8);
// Absent when the bytes are not UTF-8: for names that must be exactly what
// was given (a path), never an approximation.
std::optional<std::wstring> exactUtf16Of(std::string_view utf8);
// A lone surrogate becomes U+FFFD.
std::string utf8Of(std::wstring_view utf16);
