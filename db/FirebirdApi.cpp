#include "db/FirebirdApi.h"

#include "db/DbConnection.h"
#include "db/DbError.h"

#include <ibase.h>
#include <iberror.h>

#include <string>

namespace fbapi {

namespace {

// The client shuts every attachment down when the process gets SIGINT or
// SIGTERM, and the program then goes on running without its database. The
// program handles those signals itself, so the client's shutdown for them is
// refused; at exit and unload it goes ahead as usual.
int refuseShutdownOnSignal(const int reason, const int, void*) { return reason == fb_shutrsn_signal ? 1 : 0; }

} // namespace

Api& instance()
{
    static Api api = [] {
        Firebird::IMaster* master = Firebird::fb_get_master_interface();
        ISC_STATUS_ARRAY status{};
        fb_shutdown_callback(status, refuseShutdownOnSignal, fb_shut_confirmation, nullptr);
        return Api{master, master->getUtilInterface(), master->getDispatcher()};
    }();
    return api;
}

Status::Status() : raw(instance().master->getStatus()), wrapper(raw) {}

Status::~Status() { raw->dispose(); }

bool isConnectionLost(long gdsCode)
{
    switch (gdsCode) {
    case isc_network_error:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_lost_db_connection:
    case isc_conn_lost:
    case isc_shutdown:
    case isc_att_shutdown:
    case isc_bad_db_handle:
        return true;
    default:
        return false;
    }
}

} // namespace fbapi

void throwFirebirdError(const Firebird::IStatus* status) { throw firebirdError(status); }

DbError firebirdError(const Firebird::IStatus* status)
{
    char text[2048] = {};
    auto* mutableStatus = const_cast<Firebird::IStatus*>(status);
    fbapi::instance().util->formatStatus(text, sizeof text - 1, mutableStatus);
    std::string message(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    const intptr_t* errors = mutableStatus->getErrors();
    long code = 0;
    if (errors && errors[0] == isc_arg_gds)
        code = static_cast<long>(errors[1]);
    char sqlState[6] = {};
    fb_sqlstate(sqlState, errors);
    return DbError(std::string(kFirebirdTag) + message, code, sqlState);
}
