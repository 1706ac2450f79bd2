#pragma once
// The few process-wide handles of the Firebird client that the database
// layer shares. Internal to the layer (and to test support that talks to the
// client directly): callers outside it use DbConnection and DbQuery.
#include <firebird/Interface.h>

namespace fbapi {

struct Api {
    Firebird::IMaster* master;
    Firebird::IUtil* util;
    Firebird::IProvider* provider;
    void (*sqlState)(char*, const ISC_STATUS*);
    void* library; // the client library's own handle
};

// Loads the client library on first use (see db/FirebirdClient.h) and keeps
// it for the life of the process: the master and util interfaces are never
// released, and the dispatcher is cheap to hold. Throws DbError when the
// library cannot be loaded; the next call tries again.
Api& instance();

// A status vector for one call sequence, wrapped so that failures throw
// FbException; disposed with the object.
struct Status {
    Status();
    ~Status();
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
    Firebird::IStatus* raw;
    Firebird::ThrowStatusWrapper wrapper;
};

} // namespace fbapi
