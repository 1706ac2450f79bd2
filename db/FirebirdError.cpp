#include "db/FirebirdError.h"

#include "db/FirebirdApi.h"

#include <iberror.h>

#include <string>

namespace {

// What the status's first code means to a caller, the one place that reads
// the client's numbers for it.
DbError::Kind kindOf(long gdsCode)
{
    switch (gdsCode) {
    case isc_login:
        return DbError::Kind::LoginRefused;
    case isc_network_error:
        return DbError::Kind::Unreachable;
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_lost_db_connection:
    case isc_conn_lost:
    case isc_shutdown:
    case isc_att_shutdown:
    case isc_bad_db_handle:
        return DbError::Kind::ConnectionLost;
    default:
        return DbError::Kind::Other;
    }
}

} // namespace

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
    return DbError(std::string(kFirebirdTag) + message, kindOf(code), code, sqlState);
}
