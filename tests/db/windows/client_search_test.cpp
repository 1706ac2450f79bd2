// Where the station looks for the Firebird client on Windows, and what it
// says when it finds none it can use. Each case runs a copy of this program
// (linked statically, so that it needs nothing beside it) from a folder of
// its own, started in a working folder of its own, with the registry value
// that Firebird's installer writes pointing where the case wants: what the
// search finds depends on nothing else. Only in wine's prefix of the test
// run, since the cases set a value under HKEY_LOCAL_MACHINE (and put it back
// as it was).

#include "db/ClientLibrary.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "support/PipedChildWindows.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr wchar_t kProjectKey[] = L"SOFTWARE\\Firebird Project";
constexpr wchar_t kInstancesKey[] = L"SOFTWARE\\Firebird Project\\Firebird Server\\Instances";
constexpr char kChildFlag[] = "--client-search-child";

// ---- the child: what one start of the station would find ----------------

std::string moduleFile(HMODULE module)
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    return fs::path(std::wstring(path, length)).string();
}

// Prints the station's message for the first connection, then which file
// the search loads (or "none"), and whether any client file is still loaded
// from the working folder.
int runChild()
{
    DbConnection conn(std::vector<DbSetting>{
        {"Server", "127.0.0.1"}, {"Database", "C:\\never-opened.fdb"}, {"User_Name", "SYSDBA"}, {"Password", "-"}});
    std::string message = "opened";
    try {
        conn.open();
    } catch (const DbError& e) {
        message = e.what();
    }
    std::string why;
    void* library = openClientLibrary(defaultClientLibrary(), "fb_get_master_interface", why);
    std::printf("message: %s\nloaded: %s\n", message.c_str(),
                library ? moduleFile(static_cast<HMODULE>(library)).c_str() : "none");
    const fs::path working = fs::current_path();
    for (const wchar_t* name : {L"fbclient.dll", L"fbembed.dll"})
        if (HMODULE module = GetModuleHandleW(name))
            if (fs::path(moduleFile(module)).parent_path() == working)
                std::printf("from the working folder: %s\n", moduleFile(module).c_str());
    return 0;
}

// ---- the parent ----------------------------------------------------------

bool underWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

fs::path thisProgram()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(std::wstring(path, length));
}

std::string systemFolder()
{
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return fs::path(std::wstring(folder, length)).string();
}

// The registry value as the case wants it, and as it was once the case ends.
class DefaultInstance {
public:
    DefaultInstance()
    {
        HKEY key = nullptr;
        projectExisted_ =
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProjectKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS;
        if (key)
            RegCloseKey(key);
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kInstancesKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
            wchar_t value[1024] = {};
            DWORD bytes = sizeof value - sizeof(wchar_t);
            DWORD type = 0;
            if (RegQueryValueExW(key, L"DefaultInstance", nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes) ==
                ERROR_SUCCESS)
                saved_ = std::wstring(value);
            RegCloseKey(key);
        }
    }
    ~DefaultInstance()
    {
        // A 64-bit program's own view is the 64-bit one.
        if (!projectExisted_)
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, kProjectKey);
        else
            set(saved_);
    }
    DefaultInstance(const DefaultInstance&) = delete;
    DefaultInstance& operator=(const DefaultInstance&) = delete;

    // Absent: no such value, as where Firebird's installer never ran.
    void set(const std::optional<std::wstring>& folder)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kInstancesKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        if (folder)
            RegSetValueExW(key, L"DefaultInstance", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder->c_str()),
                           static_cast<DWORD>((folder->size() + 1) * sizeof(wchar_t)));
        else
            RegDeleteValueW(key, L"DefaultInstance");
        RegCloseKey(key);
    }

private:
    bool projectExisted_ = false;
    std::optional<std::wstring> saved_;
};

struct Outcome {
    std::string message;
    std::string loaded;
    std::string fromWorkingFolder;
};

// Folders of one case: the program's, the working one, Firebird's.
class ClientSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!underWine())
            GTEST_SKIP() << "sets a value under HKEY_LOCAL_MACHINE: only in wine's prefix of the test run";
        for (const char* name : {"fbclient.dll", "fbembed.dll"})
            if (fs::exists(fs::path(systemFolder()) / name))
                GTEST_SKIP() << "the system's folder has " << name << ", which every case would find";
        root = fs::temp_directory_path() / ("client-search-" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(root);
        for (const fs::path& folder : {program(), working(), firebird()})
            fs::create_directories(folder);
        fs::copy_file(thisProgram(), program() / "station.exe");
        registry.emplace();
    }
    void TearDown() override
    {
        registry.reset();
        std::error_code ignored;
        if (!root.empty())
            fs::remove_all(root, ignored);
    }

    fs::path program() const { return root / "programma"; }
    fs::path working() const { return root / "lavoro"; }
    fs::path firebird() const { return root / "Firebird_3_0"; }

    // One of the fixture DLLs built beside this program, under the name given.
    static void plant(const char* fixture, const fs::path& as)
    {
        fs::copy_file(thisProgram().parent_path() / fixture, as, fs::copy_options::overwrite_existing);
    }

    Outcome run()
    {
        const std::wstring exe = (program() / "station.exe").wstring();
        PipedChild child(exe, L"\"" + exe + L"\" " + fs::path(kChildFlag).wstring(), working().wstring().c_str(),
                         true);
        EXPECT_TRUE(child.started()) << child.startError();
        const std::string output = child.readAll();
        child.wait();
        Outcome outcome;
        std::size_t at = 0;
        while (at < output.size()) {
            std::size_t end = output.find('\n', at);
            if (end == std::string::npos)
                end = output.size();
            std::string line = output.substr(at, end - at);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            at = end + 1;
            for (auto [head, field] : {std::pair{"message: ", &outcome.message}, std::pair{"loaded: ", &outcome.loaded},
                                       std::pair{"from the working folder: ", &outcome.fromWorkingFolder}})
                if (line.rfind(head, 0) == 0)
                    *field = line.substr(std::string(head).size());
        }
        return outcome;
    }

    fs::path root;
    std::optional<DefaultInstance> registry;
};

std::string text(const fs::path& path) { return path.string(); }

const std::string kHead =
    "[Station][DB][Firebird] Impossibile caricare la libreria client di Firebird \"fbclient.dll\": ";

TEST_F(ClientSearch, FoundThroughTheRegistryAloneAsFirebirdsInstallerLeavesIt)
{
    plant("client_stub.dll", firebird() / "fbclient.dll");
    // Recorded with the final separator, as the installer writes it.
    registry->set(firebird().wstring() + L"\\");
    const Outcome outcome = run();
    EXPECT_EQ(outcome.loaded, text(firebird() / "fbclient.dll"));
    // The stub has only the first entry point: the rest of the client is missing.
    EXPECT_EQ(outcome.message, kHead + "manca la funzione fb_shutdown_callback");
}

TEST_F(ClientSearch, AClientInTheWorkingFolderIsNeverLoaded)
{
    plant("client_stub.dll", working() / "fbclient.dll");
    plant("client_stub.dll", working() / "fbembed.dll");
    registry->set(firebird().wstring());
    const Outcome outcome = run();
    EXPECT_EQ(outcome.loaded, "none");
    EXPECT_EQ(outcome.fromWorkingFolder, "");
    EXPECT_EQ(outcome.message,
              kHead +
                  "non trovata. Serve il client a 64 bit di Firebird 3 o successivo (fbclient.dll, oppure "
                  "fbembed.dll), cercato nella cartella del programma (" +
                  text(program()) + "), nella cartella di sistema (" + systemFolder() +
                  ") e nella cartella di Firebird indicata nel registro (" + text(firebird()) + ")");
}

// The order: fbclient.dll, then fbembed.dll, each in the program's folder
// and then the system's; the registry's folder only when those have none.
// A file that is there but unusable does not stop the search.
TEST_F(ClientSearch, TakesTheFirstUsableClientInTheStationsOrder)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, fs::path>> planted;
        fs::path expected;
    };
    const Case cases[] = {
        {"the program's folder before the registry's",
         {{"client_stub.dll", program() / "fbclient.dll"}, {"client_stub.dll", firebird() / "fbclient.dll"}},
         program() / "fbclient.dll"},
        {"fbclient.dll before fbembed.dll",
         {{"client_stub.dll", program() / "fbembed.dll"}, {"client_stub.dll", program() / "fbclient.dll"}},
         program() / "fbclient.dll"},
        {"fbembed.dll beside the program before the registry's folder",
         {{"client_stub.dll", program() / "fbembed.dll"}, {"client_stub.dll", firebird() / "fbclient.dll"}},
         program() / "fbembed.dll"},
        {"past a 32-bit client beside the program",
         {{"client_stub32.dll", program() / "fbclient.dll"}, {"client_stub.dll", firebird() / "fbclient.dll"}},
         firebird() / "fbclient.dll"},
    };
    registry->set(firebird().wstring());
    for (const Case& c : cases) {
        for (const fs::path& folder : {program(), firebird()})
            for (const char* name : {"fbclient.dll", "fbembed.dll"})
                fs::remove(folder / name);
        for (const auto& [fixture, as] : c.planted)
            plant(fixture, as);
        EXPECT_EQ(run().loaded, text(c.expected)) << c.name;
    }
}

// What the administrator reads: which client is needed, where it was looked
// for, and what was wrong with each file found.
TEST_F(ClientSearch, AnUnusableOrMissingClientSaysWhatIsNeededAndWhere)
{
    const std::string needed = ". Serve il client a 64 bit di Firebird 3 o successivo (fbclient.dll, oppure "
                               "fbembed.dll), cercato nella cartella del programma (" +
                               text(program()) + "), nella cartella di sistema (" + systemFolder() +
                               ") e nella cartella di Firebird indicata nel registro (";
    const std::string noRegistry = "nessuna: manca il valore DefaultInstance in HKEY_LOCAL_MACHINE\\SOFTWARE\\"
                                   "Firebird Project\\Firebird Server\\Instances)";
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, fs::path>> planted;
        bool registered;
        std::string expected;
    };
    const Case cases[] = {
        {"none anywhere", {}, false, kHead + "non trovata" + needed + noRegistry},
        {"a 32-bit client",
         {{"client_stub32.dll", program() / "fbclient.dll"}},
         false,
         kHead + text(program() / "fbclient.dll") +
             " non è una libreria a 64 bit, forse è il client a 32 bit (errore 193)" + needed + noRegistry},
        {"an older Firebird's client in the registry's folder",
         {{"old_client_stub.dll", firebird() / "fbembed.dll"}},
         true,
         kHead + text(firebird() / "fbembed.dll") +
             " è il client di una versione di Firebird troppo vecchia (manca la funzione fb_get_master_interface)" +
             needed + text(firebird()) + ")"},
    };
    for (const Case& c : cases) {
        for (const fs::path& folder : {program(), firebird()})
            for (const char* name : {"fbclient.dll", "fbembed.dll"})
                fs::remove(folder / name);
        for (const auto& [fixture, as] : c.planted)
            plant(fixture, as);
        registry->set(c.registered ? std::optional<std::wstring>(firebird().wstring()) : std::nullopt);
        const Outcome outcome = run();
        EXPECT_EQ(outcome.loaded, "none") << c.name;
        EXPECT_EQ(outcome.message, c.expected) << c.name;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == kChildFlag)
        return runChild();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
