/*
 * Converts between UTF-8 and UTF-16 with two system calls each way: the first measures, the second
 * fills a string of that size. Empty input is answered before either call, because the system
 * treats a length of zero as an error. Both UTF-8 readers share one helper and differ only in the
 * flag that decides whether malformed bytes are replaced or refused.
 */
#include "platform/WideText.h"

#include <windows.h>

#include <climits>
#include <stdexcept>

namespace {

int lengthOf(std::size_t size)
{
    // The system's lengths are ints; nothing the program converts comes near.
    if (size > INT_MAX)
        throw std::length_error("text too long for the system");
    return static_cast<int>(size);
}

std::optional<std::wstring> convert(std::string_view utf8, DWORD flags)
{
    if (utf8.empty())
        return std::wstring();
    const int length = lengthOf(utf8.size());
    // With an explicit length the view needs no terminator, and the size returned counts none.
    const int size = MultiByteToWideChar(CP_UTF8, flags, utf8.data(), length, nullptr, 0);
    if (size <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, flags, utf8.data(), length, wide.data(), size);
    return wide;
}

} // namespace

std::wstring utf16Of(std::string_view utf8)
{
    auto wide = convert(utf8, 0);
    return wide ? std::move(*wide) : std::wstring();
}

std::optional<std::wstring> exactUtf16Of(std::string_view utf8) { return convert(utf8, MB_ERR_INVALID_CHARS); }

std::string utf8Of(std::wstring_view utf16)
{
    if (utf16.empty())
        return {};
    const int length = lengthOf(utf16.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, text.data(), size, nullptr, nullptr);
    return text;
}
