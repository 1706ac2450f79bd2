#include "db/FirebirdError.h"

#include "db/FirebirdApi.h"

#include <string>

void throwFirebirdError(const Firebird::IStatus* status) { throw firebirdError(status); }

DbError firebirdError(const Firebird::IStatus* status)
{
    const fbapi::Api& api = fbapi::instance();
    char text[2048] = {};
    auto* mutableStatus = const_cast<Firebird::IStatus*>(status);
    api.util->formatStatus(text, sizeof text - 1, mutableStatus);
    std::string message(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    const intptr_t* errors = mutableStatus->getErrors();
    long code = 0;
    if (errors && errors[0] == isc_arg_gds)
        code = static_cast<long>(errors[1]);
    char sqlState[6] = {};
    api.sqlState(sqlState, errors);
    return DbError(std::string(kFirebirdTag) + message, code, sqlState);
}
