#pragma once

// The little text handling that header values need: blanks are spaces and
// tabs, and names compare without regard to ASCII case. Internal to the HTTP
// layer.

#include <cstddef>
#include <string_view>

inline bool isHeaderBlank(char c) { return c == ' ' || c == '\t'; }

inline std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isHeaderBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isHeaderBlank(s.back())) s.remove_suffix(1);
    return s;
}

// True when `s` begins with `prefix`, cases aside; `prefix` may be any case.
inline bool startsWithIgnoreCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(s[i]) != lower(prefix[i])) return false;
    return true;
}

inline bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && startsWithIgnoreCase(a, b);
}
