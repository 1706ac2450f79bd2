/*
 * Turns this process's environment into the block for the station: the entries are copied out, any
 * old login is dropped, the new one is added, and the sorted entries are joined. Removal and
 * sorting both go through nameOf and compareNames, so they agree on what counts as the same name.
 */
#include "app/StationEnvironment.h"

#include "platform/WideText.h"

#include <windows.h>

#include <algorithm>

namespace {

// The name of an entry. Names may begin with "=" (the system's record of
// each drive's working folder, "=C:=C:\..."); the name ends at the next "=".
std::wstring_view nameOf(std::wstring_view entry)
{
    // The search starts at index 1, past a leading "=": "=C:=C:\dir" gives "=C:", and "PATH=x"
    // gives "PATH".
    const std::size_t equals = entry.find(L'=', 1);
    return entry.substr(0, equals == std::wstring_view::npos ? entry.size() : equals);
}

// The result is CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER_THAN (1, 2, 3), not a signed
// difference, so callers must compare it with those constants.
int compareNames(std::wstring_view a, std::wstring_view b)
{
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE);
}

} // namespace

std::vector<std::wstring> currentEnvironment()
{
    std::vector<std::wstring> entries;
    wchar_t* block = GetEnvironmentStringsW();
    if (!block)
        return entries;
    // An empty string ends the block; each step skips the entry just copied and its NUL.
    for (const wchar_t* entry = block; *entry; entry += entries.back().size() + 1)
        entries.emplace_back(entry);
    FreeEnvironmentStringsW(block);
    return entries;
}

std::wstring environmentWithLogin(std::vector<std::wstring> entries, const StationLogin& login)
{
    std::erase_if(entries, [](const std::wstring& entry) {
        const std::wstring_view name = nameOf(entry);
        return compareNames(name, L"ISC_USER") == CSTR_EQUAL || compareNames(name, L"ISC_PASSWORD") == CSTR_EQUAL;
    });
    entries.push_back(L"ISC_USER=" + utf16Of(login.user));
    entries.push_back(L"ISC_PASSWORD=" + utf16Of(login.password));
    std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        return compareNames(nameOf(a), nameOf(b)) == CSTR_LESS_THAN;
    });
    std::wstring block;
    for (const std::wstring& entry : entries) {
        block += entry;
        block += L'\0';
    }
    block += L'\0';
    return block;
}
