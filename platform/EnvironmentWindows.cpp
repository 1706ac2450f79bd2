#include "platform/Environment.h"

#include "platform/WideText.h"

#include <windows.h>

std::optional<std::string> environmentVariable(const std::string& name)
{
    // The process's own block, which CreateProcessW's environment fills;
    // the C run-time's copy could lag behind a change made through the system.
    const std::wstring wideName = utf16Of(name);
    SetLastError(ERROR_SUCCESS);
    const DWORD needed = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (needed == 0)
        return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>(std::string());
    std::wstring value(needed, L'\0');
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), needed);
    if (length == 0 || length >= needed)
        return std::string();
    value.resize(length);
    return utf8Of(value);
}

void clearEnvironmentVariable(const std::string& name)
{
    // Both copies: the system's block, which children inherit, and the C
    // run-time's, which getenv reads.
    SetEnvironmentVariableW(utf16Of(name).c_str(), nullptr);
    _wputenv_s(utf16Of(name).c_str(), L"");
}
