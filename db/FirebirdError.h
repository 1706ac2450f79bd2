#pragma once
// A status the Firebird client reported, as the layer's DbError. Internal to
// the database layer (and to test support that talks to the client
// directly): callers outside it see only DbError.
#include "db/DbError.h"

namespace Firebird {
class IStatus;
}

// Tagged, with the client's own text, the kind that the status's first code
// means, the code itself and the SQLSTATE.
DbError firebirdError(const Firebird::IStatus* status);
[[noreturn]] void throwFirebirdError(const Firebird::IStatus* status);
