#include "provision/system/ProgramFolderAccess.h"

#include "provision/system/AccessListWindows.h"
#include "platform/SystemMessage.h"
#include "platform/WideText.h"

#include <windows.h>
#include <aclapi.h>

std::vector<std::string> othersMayChange(const std::string& path)
{
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD rc = GetNamedSecurityInfoW(utf16Of(path).c_str(), SE_FILE_OBJECT,
                                           DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION, nullptr, nullptr,
                                           nullptr, nullptr, &sd);
    if (rc != ERROR_SUCCESS)
        return {"cannot read the access list of " + path + ": " + systemMessage(rc)};
    std::vector<std::string> problems;
    for (const auto& why : othersMayWrite(sd))
        problems.push_back(path + ": " + why);
    LocalFree(sd);
    return problems;
}
