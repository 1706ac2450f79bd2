/*
 * Reads and deletes values under the machine's environment key in the registry. Reading takes two
 * calls, one for the size and one for the text; deleting is followed by a broadcast to running
 * programs. A missing variable is an ordinary result in both directions, while other registry
 * errors are thrown through fail().
 */
#include "provision/system/MachineEnvironment.h"

#include "platform/SystemMessage.h"
#include "platform/WideText.h"

#include <windows.h>

#include <system_error>

namespace {

constexpr wchar_t kKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

[[noreturn]] void fail(LONG code, const std::string& what)
{
    // The category adds the system's own text.
    throw systemError(code, what);
}

} // namespace

std::optional<std::string> machineEnvironmentVariable(const std::string& name)
{
    const std::wstring wideName = utf16Of(name);
    DWORD bytes = 0;
    // With no buffer given, this only reports the size in bytes. RRF_NOEXPAND keeps references
    // such as %PATH% as they are stored.
    LONG rc = RegGetValueW(HKEY_LOCAL_MACHINE, kKey, wideName.c_str(),
                           RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, nullptr, &bytes);
    if (rc == ERROR_FILE_NOT_FOUND)
        return std::nullopt;
    if (rc != ERROR_SUCCESS)
        fail(rc, "reading the machine's variable " + name);
    // Bytes become wide characters, with one to spare: "hello" with its terminator takes 12 bytes,
    // so 7 characters are set aside.
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    rc = RegGetValueW(HKEY_LOCAL_MACHINE, kKey, wideName.c_str(), RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                      nullptr, value.data(), &bytes);
    // A value that grew between the two calls no longer fits and ends here as an error.
    if (rc != ERROR_SUCCESS)
        fail(rc, "reading the machine's variable " + name);
    // Cuts at the first terminator, so the 7 characters of the example become 5.
    value.resize(wcsnlen(value.c_str(), value.size()));
    return utf8Of(value);
}

void removeMachineEnvironmentVariable(const std::string& name)
{
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_SET_VALUE, &key);
    if (rc != ERROR_SUCCESS)
        fail(rc, "opening the machine's environment");
    rc = RegDeleteValueW(key, utf16Of(name).c_str());
    // Closed before the result is checked, since fail() throws.
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
        fail(rc, "removing the machine's variable " + name);
    // New sessions read the key anyway; Explorer and other running programs
    // only when told. Without waiting long on a program that hangs.
    DWORD_PTR ignored = 0;
    // The 2000 ms apply to each window, not to the whole broadcast. The outcome is ignored because
    // the variable is already gone.
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"), SMTO_ABORTIFHUNG,
                        2000, &ignored);
}
