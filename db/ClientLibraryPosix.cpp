/*
 * Binds the database layer to the Firebird client through the POSIX dynamic loader. The handle
 * that dlopen gives passes through the other functions as a plain void pointer until
 * closeClientLibrary gives it back.
 */
#include "db/ClientLibrary.h"

#include <dlfcn.h>
#include <link.h>

std::string defaultClientLibrary() { return "libfbclient.so.2"; }

void* openClientLibrary(const std::string& name, const char* entryPoint, std::string& why)
{
    // RTLD_NOW resolves the library's undefined functions here, so a missing dependency fails the
    // load instead of a later call.
    void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* error = dlerror();
        why = error ? error : "dlopen";
        return nullptr;
    }
    if (!dlsym(library, entryPoint)) {
        // Nothing of it has run but its initialisers: safe to unload.
        dlclose(library);
        why = std::string("manca la funzione ") + entryPoint;
        return nullptr;
    }
    return library;
}

void* clientLibrarySymbol(void* library, const char* name) { return dlsym(library, name); }

void closeClientLibrary(void* library) { dlclose(library); }

std::string clientLibraryFile(void* library)
{
    link_map* map = nullptr;
    // The loader's own record of the library gives the path it was loaded from.
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name)
        return {};
    return map->l_name;
}

bool clientFileNamesMarkedUtf8() { return false; }
