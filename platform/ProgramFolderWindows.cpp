#include "platform/ProgramFolder.h"

#include "platform/SystemMessage.h"
#include "platform/WideText.h"

#include <windows.h>

std::wstring programFolderWide()
{
    // A path longer than MAX_PATH is cut short and fills the buffer: grow
    // it until the whole path fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L"\\/"));
}

std::string programFolder()
{
    const std::wstring folder = programFolderWide();
    if (folder.empty())
        throw systemError(GetLastError(), "GetModuleFileNameW");
    return utf8Of(folder);
}
