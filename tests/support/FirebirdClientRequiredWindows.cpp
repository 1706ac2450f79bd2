/*
 * Tries to load the Firebird client and turns a DbError into a skip that carries the error's text.
 */
#include "support/FirebirdClientRequired.h"

#include "db/DbError.h"
#include "db/FirebirdApi.h"

#include "support/SkipHere.h"

#include <string>

void requireFirebirdClient()
{
    try {
        fbapi::instance();
    } catch (const DbError& e) {
        skipTestHere(std::string("needs the Firebird client (fbclient.dll), which this system does not have: ") +
                     e.what());
    }
}
