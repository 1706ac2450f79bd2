#include "db/ClientLibrary.h"

#include <windows.h>

namespace {

std::wstring wideOf(const std::string& text)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// The system's own words for an error code, in UTF-8, without the full stop
// and line break it ends them with, followed by the code.
std::string systemMessage(DWORD code)
{
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring wide(buffer ? buffer : L"", length);
    LocalFree(buffer);
    while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ' ||
                             wide.back() == L'.'))
        wide.pop_back();
    std::string text;
    if (!wide.empty()) {
        const int size =
            WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
        text.resize(static_cast<std::size_t>(size));
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr,
                            nullptr);
        text += ' ';
    }
    return text + "(errore " + std::to_string(code) + ")";
}

} // namespace

std::string defaultClientLibrary() { return "fbclient.dll"; }

void* openClientLibrary(const std::string& name, std::string& why)
{
    // LoadLibraryW's search starts in the program's own folder, where an
    // administrator may put the client beside the station.
    HMODULE library = LoadLibraryW(wideOf(name).c_str());
    if (!library)
        why = name + ": " + systemMessage(GetLastError());
    return reinterpret_cast<void*>(library);
}

void* clientLibrarySymbol(void* library, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void closeClientLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

bool clientFileNamesMarkedUtf8() { return true; }
