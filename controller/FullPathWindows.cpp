#include "controller/FullPath.h"

// Through the wide-character functions: the program's texts are UTF-8, the
// system's own paths UTF-16, and the "ANSI" functions would lose every
// character outside the system's code page.

#include <windows.h>

#include <algorithm>
#include <system_error>

namespace {

[[noreturn]] void refuse(const std::string& path)
{
    throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                            "Percorso non valido: \"" + path + "\"");
}

[[noreturn]] void tooLong(const char* what)
{
    throw std::system_error(std::make_error_code(std::errc::filename_too_long), what);
}

// The longest name of a folder or file that Windows' file systems take.
constexpr std::size_t kMaxComponent = 255;

} // namespace

std::string systemFullPath(const std::string& path)
{
    const int wideSize = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                             static_cast<int>(path.size()), nullptr, 0);
    if (wideSize <= 0)
        refuse(path);
    std::wstring wide(static_cast<std::size_t>(wideSize), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), wide.data(),
                        wideSize);

    // Asked first for the size, since the result may be longer than the input.
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        refuse(path);
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed)
        refuse(path);
    full.resize(length);

    // The system refuses a name longer than 255 characters and, without the
    // long-path prefix that Firebird does not use, a path of MAX_PATH
    // characters or more; refused here, the Database setting is never set to
    // a path that cannot be opened.
    std::size_t start = 0;
    while (start <= full.size()) {
        const std::size_t end = std::min(full.find_first_of(L"\\/", start), full.size());
        if (end - start > kMaxComponent)
            tooLong("Nome troppo lungo nel percorso");
        start = end + 1;
    }
    if (full.size() >= MAX_PATH)
        tooLong("Percorso troppo lungo");

    const int size =
        WideCharToMultiByte(CP_UTF8, 0, full.data(), static_cast<int>(full.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, full.data(), static_cast<int>(full.size()), result.data(), size, nullptr,
                        nullptr);
    return result;
}
