/*
 * Loads libpq at run time and fills a table of function pointers from it. LoadLibPq runs Load once
 * and hands out the same table, or the same error, from then on.
 */
#include "store/LibPq.hpp"

#include <dlfcn.h>

#include <cstdlib>

namespace quillon::store {

namespace {

struct Loaded
{
    LibPq functions;
    bool ok = false;
    std::string error;
};

Loaded Load()
{
    Loaded loaded;
    const std::string file = LibPqFile();
    // RTLD_NOW binds the library's symbols here, so an unresolved one fails the load instead of a
    // later call; RTLD_LOCAL keeps them out of the global scope.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        loaded.error = "The PostgreSQL client library " + file + " could not be loaded (" +
                       (why != nullptr ? why : "no reason given") + ").";
        return loaded;
    }
    // Kept loaded for the program's life: its connections may be open until the end.
#define QUILLON_LIBPQ_RESOLVE(name)                                                                \
    loaded.functions.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));           \
    if (loaded.functions.name == nullptr) {                                                        \
        loaded.error = "The PostgreSQL client library " + file + " lacks the function " #name "."; \
        return loaded;                                                                             \
    }
    // Expands to one lookup for each listed function; the first one missing ends Load with ok
    // still false.
    QUILLON_LIBPQ_FUNCTIONS(QUILLON_LIBPQ_RESOLVE)
#undef QUILLON_LIBPQ_RESOLVE
    loaded.ok = true;
    return loaded;
}

}  // namespace

std::string LibPqFile()
{
    const char* chosen = std::getenv("QUILLON_LIBPQ");
    return chosen != nullptr && *chosen != '\0' ? chosen : "libpq.so.5";
}

const LibPq* LoadLibPq(std::string& error)
{
    // Initialised at the first call only, so a failed load is not tried again.
    static const Loaded loaded = Load();
    if (!loaded.ok) {
        error = loaded.error;
        return nullptr;
    }
    return &loaded.functions;
}

}  // namespace quillon::store
