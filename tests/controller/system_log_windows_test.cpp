// The Windows side of the system's log: the message file that Event Viewer
// reads an entry's text from, and the event source that must be registered
// (by the MSI, in the registry) before an entry is written. Under wine,
// whose event log keeps nothing: what is checked is what the station hands
// over and that the texts are found by the IDs it uses.
#include "platform/SystemLog.h"
#include "platform/WideText.h"

#include <gtest/gtest.h>

#include <string>

#include <windows.h>

namespace {

const wchar_t kSources[] = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

// Built beside the test program, as the MSI installs it beside the station.
std::wstring messageFile()
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1) + L"rfid-scan-autobus-messages.dll";
}

TEST(SystemLogWindows, EventViewerFindsEachEntrysTextByItsIdInTheMessageFile)
{
    const HMODULE messages =
        LoadLibraryExW(messageFile().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_TRUE(messages) << utf8Of(messageFile()) << ": " << GetLastError();
    for (const DWORD id : {static_cast<DWORD>(kEventInformationId), static_cast<DWORD>(kEventErrorId)}) {
        // The insertion strings as ReportEventW hands them on.
        DWORD_PTR strings[] = {reinterpret_cast<DWORD_PTR>(L"Pressione riuscita: 3 scansioni inviate"),
                               reinterpret_cast<DWORD_PTR>(L"RFID_PRESS=0123\r\nRFID_VALID=2")};
        wchar_t* text = nullptr;
        const DWORD n =
            FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                           messages, id, 0, reinterpret_cast<LPWSTR>(&text), 0, reinterpret_cast<va_list*>(strings));
        ASSERT_GT(n, 0u) << std::hex << id << ": " << std::dec << GetLastError();
        EXPECT_EQ(utf8Of(std::wstring_view(text, n)),
                  "Pressione riuscita: 3 scansioni inviate\r\nRFID_PRESS=0123\r\nRFID_VALID=2\r\n")
            << std::hex << id;
        LocalFree(text);
    }
    FreeLibrary(messages);
}

TEST(SystemLogWindows, AnEntryGoesOnlyThroughASourceThatIsRegistered)
{
    const std::string name = "rfid-scan-autobus-test-" + std::to_string(GetCurrentProcessId());
    const auto unregistered = writeSystemLog(name, {LogPriority::Info, "nobody reads this", {}});
    ASSERT_TRUE(unregistered.has_value());
    EXPECT_EQ(*unregistered,
              "the event source " + name + " is not registered (the MSI registers it: install it again)");

    // Registered as the MSI registers the station's.
    const std::wstring key = kSources + utf16Of(name);
    HKEY source = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &source, nullptr) !=
        ERROR_SUCCESS)
        GTEST_SKIP() << "only an administrator may register an event source";
    const std::wstring file = messageFile();
    RegSetValueExW(source, L"EventMessageFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(file.c_str()),
                   static_cast<DWORD>((file.size() + 1) * sizeof(wchar_t)));
    const DWORD types = 7;
    RegSetValueExW(source, L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types), sizeof types);
    RegCloseKey(source);
    const auto written =
        writeSystemLog(name, {LogPriority::Error, "Pressione fallita: è così", {{"RFID_OUTCOME", "failed"}}});
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
    EXPECT_EQ(written, std::nullopt) << *written;
}

} // namespace
