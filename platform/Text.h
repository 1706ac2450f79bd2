#pragma once
// Small text helpers that several layers need and that must be written once.
#include <string>
#include <string_view>
#include <vector>

// The items one after the other, `separator` between them.
inline std::string joined(const std::vector<std::string>& items, const char* separator = " ")
{
    std::string text;
    for (const auto& item : items) {
        if (!text.empty())
            text += separator;
        text += item;
    }
    return text;
}

// The text without the blanks, tabs and line ends around it.
inline std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

// ASCII letters made capital, as Firebird writes the names it keeps.
inline std::string upperCase(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}
