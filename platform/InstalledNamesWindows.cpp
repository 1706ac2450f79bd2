/*
 * Builds both login files' paths on the data folder that the shell reports. The folder is asked
 * for anew at each call, so either path function throws when that lookup fails.
 */
#include "platform/InstalledNames.h"

#include "platform/SystemMessage.h"
#include "platform/WideText.h"

#include <windows.h>

#include <shlobj.h>

const char* operatorsGroupName() { return "RFID Station"; }

std::string loginFilesFolder()
{
    wchar_t* folder = nullptr;
    const HRESULT rc = SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &folder);
    if (FAILED(rc)) {
        // The shell's buffer is the caller's to free, even after a failure.
        CoTaskMemFree(folder);
        throw systemError(rc, "%ProgramData%");
    }
    std::string result = utf8Of(folder);
    CoTaskMemFree(folder);
    return result + "\\RFID Scan Autobus";
}

std::string stationLoginFile() { return loginFilesFolder() + "\\credentials"; }

std::string readerLoginFile() { return loginFilesFolder() + "\\reader-credentials"; }
