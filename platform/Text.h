#pragma once
// Small text helpers that several layers need and that must be written once.
#include <string>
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
