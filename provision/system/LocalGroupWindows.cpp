/*
 * Makes and counts the local group through the network management API, always on this machine (a
 * null server name). Creation is framed by two lookups of the group's security id: the first
 * avoids needless work, the second proves that the group can be used. These calls return their
 * error codes directly.
 */
#include "provision/system/LocalGroup.h"

#include "provision/system/AccessListWindows.h"

#include "platform/SystemMessage.h"
#include "platform/WideText.h"

#include <windows.h>
#include <lm.h>

#include <system_error>

namespace {

bool groupFound(const std::wstring& name)
{
    DWORD error = 0;
    return localGroupSid(name, error).has_value();
}

} // namespace

bool ensureLocalGroup(const std::string& name)
{
    std::wstring wideName = utf16Of(name);
    if (groupFound(wideName))
        return false;
    std::wstring comment = L"Operators allowed to start the RFID Scan Autobus station";
    // The structure takes pointers to writable text, so both strings must be locals that outlive
    // the call.
    LOCALGROUP_INFO_1 info{wideName.data(), comment.data()};
    const NET_API_STATUS rc = NetLocalGroupAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), nullptr);
    // Another process may make the group after the first lookup; both "exists" codes are accepted,
    // and the result is then false.
    if (rc != NERR_Success && rc != NERR_GroupExists && rc != ERROR_ALIAS_EXISTS)
        throw systemError(rc, "creating the local group " + name);
    // The access lists name the group by its security id: a group that
    // cannot be looked up could not be given its rights.
    if (!groupFound(wideName))
        throw systemError(GetLastError(), "the local group " + name + " was reported made but cannot be found");
    return rc == NERR_Success;
}

std::optional<std::size_t> localGroupMembers(const std::string& name)
{
    const std::wstring wideName = utf16Of(name);
    LPBYTE buffer = nullptr;
    DWORD read = 0, total = 0;
    // Level 0 asks for security ids alone, enough for a count; the preferred length asks for all
    // members in one call.
    const NET_API_STATUS rc =
        NetLocalGroupGetMembers(nullptr, wideName.c_str(), 0, &buffer, MAX_PREFERRED_LENGTH, &read, &total, nullptr);
    // Freed before the result is judged, so that neither the return nor the throw below leaks it.
    if (buffer)
        NetApiBufferFree(buffer);
    if (rc == NERR_GroupNotFound || rc == ERROR_NO_SUCH_ALIAS)
        return std::nullopt;
    if (rc != NERR_Success)
        throw systemError(rc, "reading the members of the local group " + name);
    return total;
}
