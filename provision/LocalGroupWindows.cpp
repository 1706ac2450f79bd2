/*
 * Tries to create the group at once and takes "already exists" as the answer false, so there is no
 * separate lookup that could be outdated by the time of creation.
 */
#include "provision/LocalGroup.h"

#include "provision/WindowsText.h"

#include <windows.h>
#include <lm.h>

#include <system_error>

bool ensureLocalGroup(const std::string& name)
{
    std::wstring wideName = widened(name);
    std::wstring comment = L"Operators allowed to start the RFID Scan Autobus station";
    // The structure only points into both strings, which must outlive the call.
    LOCALGROUP_INFO_1 info{wideName.data(), comment.data()};
    const NET_API_STATUS rc = NetLocalGroupAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), nullptr);
    if (rc == NERR_Success)
        return true;
    if (rc == NERR_GroupExists || rc == ERROR_ALIAS_EXISTS)
        return false;
    throw std::system_error(static_cast<int>(rc), std::system_category(),
                            "creating the local group " + name + ": " + systemMessage(rc));
}
