#include "controller/FullPath.h"

// Through the wide-character functions: the program's texts are UTF-8, the
// system's own paths UTF-16, and the "ANSI" functions would lose every
// character outside the system's code page.

#include "platform/SystemMessage.h"
#include "platform/WideText.h"

#include <windows.h>

#include <algorithm>
#include <system_error>

namespace {

[[noreturn]] void refuse(const std::string& path, DWORD error)
{
    throw std::system_error(static_cast<int>(error), systemErrorCategory(), "Percorso non valido: \"" + path + "\"");
}

[[noreturn]] void tooLong(const char* what)
{
    throw std::system_error(std::make_error_code(std::errc::filename_too_long), what);
}

// The longest name of a folder or file that Windows' file systems take.
constexpr std::size_t kMaxComponent = 255;

// Characters no Windows file name may hold. GetFullPathNameW lets them
// through; the file would then fail to open, so they are refused here with
// the words the system gives when it refuses such a name.
bool hasForbiddenCharacter(const std::wstring& path)
{
    return std::any_of(path.begin(), path.end(), [](wchar_t c) {
        return c < 0x20 || c == L'<' || c == L'>' || c == L'"' || c == L'|' || c == L'?' || c == L'*';
    });
}

} // namespace

std::string systemFullPath(const std::string& path)
{
    const std::optional<std::wstring> wide = exactUtf16Of(path);
    if (!wide)
        refuse(path, ERROR_NO_UNICODE_TRANSLATION);
    if (wide->empty() || hasForbiddenCharacter(*wide))
        refuse(path, ERROR_INVALID_NAME);

    // Asked first for the size, since the result may be longer than the input.
    const DWORD needed = GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        refuse(path, GetLastError());
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(wide->c_str(), needed, full.data(), nullptr);
    if (length == 0)
        refuse(path, GetLastError());
    if (length >= needed)
        refuse(path, ERROR_INVALID_NAME);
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
    return utf8Of(full);
}
