#include "db/ClientLibrary.h"

#include "platform/ProgramFolder.h"
#include "platform/SystemMessage.h"
#include "platform/Text.h"
#include "platform/WideText.h"

#include <windows.h>

#include <optional>
#include <vector>

// Where Firebird's own installer puts the client: in its folder, recorded in
// the registry, and in the system's folder only when asked to. The search
// leaves out the working folder, where anyone who can make a user start the
// station from a folder of theirs could have a planted fbclient.dll run
// inside it, and PATH, whose folders are no place the client belongs.

namespace {

constexpr char kDefaultName[] = "fbclient.dll";
constexpr wchar_t kInstancesKey[] = L"SOFTWARE\\Firebird Project\\Firebird Server\\Instances";
constexpr char kInstancesKeyShown[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Firebird Project\\Firebird Server\\Instances";

std::wstring withoutTrailingSeparator(std::wstring folder)
{
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/'))
        folder.pop_back();
    return folder;
}


std::wstring systemFolder()
{
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(folder, length) : std::wstring();
}

// The folder of Firebird's default instance, from the 64-bit view of the
// registry: a 64-bit station needs the 64-bit server's client.
std::optional<std::wstring> registeredFolder()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kInstancesKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0;
    DWORD bytes = 0;
    std::wstring value;
    LSTATUS status = RegQueryValueExW(key, L"DefaultInstance", nullptr, &type, nullptr, &bytes);
    if (status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
        value.assign(bytes / sizeof(wchar_t) + 1, L'\0');
        status =
            RegQueryValueExW(key, L"DefaultInstance", nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &bytes);
        value.resize(status == ERROR_SUCCESS ? bytes / sizeof(wchar_t) : 0);
    }
    RegCloseKey(key);
    // Stored with its terminator, or without one.
    while (!value.empty() && value.back() == L'\0')
        value.pop_back();
    if (value.empty())
        return std::nullopt;
    if (type == REG_EXPAND_SZ) {
        const DWORD needed = ExpandEnvironmentStringsW(value.c_str(), nullptr, 0);
        std::wstring expanded(needed, L'\0');
        if (needed == 0 || ExpandEnvironmentStringsW(value.c_str(), expanded.data(), needed) != needed)
            return std::nullopt;
        expanded.resize(needed - 1);
        value = expanded;
    }
    return withoutTrailingSeparator(value);
}

struct Search {
    const char* entryPoint;
    std::vector<std::string> problems; // one for each file found but not usable

    // The file, if it is there and is a client this layer can use.
    HMODULE tryFile(const std::wstring& folder, const std::wstring& name)
    {
        if (folder.empty())
            return nullptr;
        const std::wstring path = folder + L"\\" + name;
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return nullptr;
        // What the client loads in turn comes from its own folder or the
        // system's, as it would when found by the usual search.
        HMODULE library =
            LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!library) {
            const DWORD error = GetLastError();
            // The system's words for it hold a placeholder ("%1 is not...").
            if (error == ERROR_BAD_EXE_FORMAT)
                problems.push_back(utf8Of(path) + " non è una libreria a 64 bit, forse è il client a 32 bit (errore " +
                                   std::to_string(error) + ")");
            else
                problems.push_back(utf8Of(path) + ": " + systemMessage(error));
            return nullptr;
        }
        if (!GetProcAddress(library, entryPoint)) {
            FreeLibrary(library);
            problems.push_back(utf8Of(path) +
                               " è il client di una versione di Firebird troppo vecchia (manca la "
                               "funzione " +
                               entryPoint + ")");
            return nullptr;
        }
        return library;
    }
};

// Once, before the client is first looked for: whatever the client loads
// by name itself then skips the working folder too.
void keepWorkingFolderOutOfTheSearch()
{
    static const bool done = SetDllDirectoryW(L"") != 0;
    (void)done;
}

} // namespace

std::string defaultClientLibrary() { return kDefaultName; }

void* openClientLibrary(const std::string& name, const char* entryPoint, std::string& why)
{
    keepWorkingFolderOutOfTheSearch();
    Search search{entryPoint, {}};

    // A path names one file; a name is looked for where the client belongs.
    if (name.find_first_of("\\/") != std::string::npos) {
        const std::wstring path = utf16Of(name);
        const std::size_t cut = path.find_last_of(L"\\/");
        if (HMODULE library = search.tryFile(path.substr(0, cut), path.substr(cut + 1)))
            return library;
        why = search.problems.empty() ? "non trovata" : joined(search.problems, "; ");
        return nullptr;
    }

    std::vector<std::wstring> names{utf16Of(name)};
    if (name == kDefaultName)
        names.push_back(L"fbembed.dll");
    const std::wstring usual[] = {programFolderWide(), systemFolder()};
    for (const std::wstring& candidate : names)
        for (const std::wstring& folder : usual)
            if (HMODULE library = search.tryFile(folder, candidate))
                return library;
    const std::optional<std::wstring> firebird = registeredFolder();
    if (firebird)
        for (const std::wstring& candidate : names)
            if (HMODULE library = search.tryFile(*firebird, candidate))
                return library;

    std::string wanted;
    for (const std::wstring& candidate : names)
        wanted += (wanted.empty() ? "" : ", oppure ") + utf8Of(candidate);
    why = (search.problems.empty() ? std::string("non trovata") : joined(search.problems, "; ")) +
          ". Serve il client a 64 bit di Firebird 3 o successivo (" + wanted +
          "), cercato nella cartella del programma (" + utf8Of(usual[0]) + "), nella cartella di sistema (" +
          utf8Of(usual[1]) + ") e nella cartella di Firebird indicata nel registro (" +
          (firebird ? utf8Of(*firebird)
                    : std::string("nessuna: manca il valore DefaultInstance in ") + kInstancesKeyShown) +
          ")";
    return nullptr;
}

void* clientLibrarySymbol(void* library, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void closeClientLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

bool clientFileNamesMarkedUtf8() { return true; }

std::string clientLibraryFile(void* library)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(library), path.data(),
                                                static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return utf8Of(path);
        }
        path.resize(path.size() * 2);
    }
}
