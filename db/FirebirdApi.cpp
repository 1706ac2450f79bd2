#include "db/FirebirdApi.h"

#include "db/ClientLibrary.h"
#include "db/DbError.h"
#include "db/FirebirdClient.h"

#include <atomic>
#include <mutex>
#include <string>

namespace {

std::mutex loadMutex;
std::string libraryName = defaultClientLibrary(); // guarded by loadMutex
// Null until a load has succeeded; afterwards it points to the static object inside instance() and
// does not change.
std::atomic<fbapi::Api*> loaded{nullptr};
std::atomic<std::uint64_t> signalShutdownsRefused{0};

// The client's shutdown on SIGINT/SIGTERM would leave the station running
// on dead attachments ("connection shutdown" at the next press); the station
// quits on those signals in its own orderly way instead. Exit and unload
// still shut the client down as usual.
int refuseShutdownOnSignal(const int reason, const int, void*)
{
    if (reason != fb_shutrsn_signal)
        return 0;
    signalShutdownsRefused.fetch_add(1);
    // A non-zero answer to a confirmation callback vetoes the shutdown; zero lets it go on.
    return 1;
}

[[noreturn]] void loadFailed(const std::string& name, const std::string& why)
{
    throw DbError(std::string(kFirebirdTag) + "Impossibile caricare la libreria client di Firebird \"" + name +
                  "\": " + why);
}

fbapi::Api load(const std::string& name)
{
    std::string why;
    void* library = openClientLibrary(name, "fb_get_master_interface", why);
    if (!library)
        loadFailed(name, why);
    auto symbol = [&](const char* wanted) {
        void* found = clientLibrarySymbol(library, wanted);
        if (!found) {
            // Nothing of it has run but its initialisers: safe to unload.
            closeClientLibrary(library);
            loadFailed(name, std::string("manca la funzione ") + wanted);
        }
        return found;
    };
    using MasterFn = Firebird::IMaster* (*)();
    using ShutdownCallbackFn = ISC_STATUS (*)(ISC_STATUS*, FB_SHUTDOWN_CALLBACK, const int, void*);
    using SqlStateFn = void (*)(char*, const ISC_STATUS*);
    const auto getMaster = reinterpret_cast<MasterFn>(symbol("fb_get_master_interface"));
    const auto shutdownCallback = reinterpret_cast<ShutdownCallbackFn>(symbol("fb_shutdown_callback"));
    const auto sqlState = reinterpret_cast<SqlStateFn>(symbol("fb_sqlstate"));

    // From here on the library is in use and stays loaded whatever happens.
    ISC_STATUS status[20] = {};
    shutdownCallback(status, refuseShutdownOnSignal, fb_shut_confirmation, nullptr);
    if (status[0] == isc_arg_gds && status[1] != 0)
        loadFailed(name, "registrazione della chiusura non riuscita (codice " + std::to_string(status[1]) + ")");

    Firebird::IMaster* master = getMaster();
    return fbapi::Api{master, master->getUtilInterface(), master->getDispatcher(), sqlState, library};
}

} // namespace

void setFirebirdClientLibrary(std::string name)
{
    std::lock_guard lock(loadMutex);
    libraryName = std::move(name);
}

std::string firebirdClientLibrary()
{
    std::lock_guard lock(loadMutex);
    return libraryName;
}

std::uint64_t firebirdSignalShutdownsRefused() { return signalShutdownsRefused.load(); }

namespace fbapi {

Api& instance()
{
    // Acquire pairs with the release store below, so a thread that sees the pointer also sees the
    // filled Api.
    if (Api* api = loaded.load(std::memory_order_acquire))
        return *api;
    std::lock_guard lock(loadMutex);
    // Another thread may have finished loading while this one waited for the lock; the mutex
    // already gives the ordering, so relaxed is enough.
    if (Api* api = loaded.load(std::memory_order_relaxed))
        return *api;
    static Api api;
    // loadMutex is held here and is not recursive, so load() must not call firebirdClientLibrary()
    // or instance(). If it throws, loaded stays null.
    api = load(libraryName);
    loaded.store(&api, std::memory_order_release);
    return api;
}

// raw is declared before wrapper and so is initialised first; swapping the members would wrap an
// unset pointer.
Status::Status() : raw(instance().master->getStatus()), wrapper(raw) {}

Status::~Status() { raw->dispose(); }

} // namespace fbapi
