/*
 * Has the system word the code, strips the ending and appends the number, which stands alone when
 * no words are left.
 */
#include "platform/SystemMessage.h"

#include "platform/WideText.h"

#include <windows.h>

std::string systemMessage(unsigned long code)
{
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the function stores a pointer to its own buffer, hence the cast;
    // LocalFree must release it.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring words(buffer && length > 0 ? buffer : L"", buffer ? length : 0);
    LocalFree(buffer);
    while (!words.empty() &&
           (words.back() == L'\r' || words.back() == L'\n' || words.back() == L' ' || words.back() == L'.'))
        words.pop_back();
    const std::string number = "errore " + std::to_string(code);
    return words.empty() ? number : utf8Of(words) + " (" + number + ")";
}
