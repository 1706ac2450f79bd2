/*
 * Server tasks that lie outside ordinary statement work: probing the client library, trying a
 * login, and running a batch as one transaction. The first two need no DbConnection, only the
 * shared fbapi instance, whose loading failures arrive as DbError. Firebird's own exceptions are
 * turned into DbError before they leave.
 */
#include "db/DbAdmin.h"

#include "db/ClientLibrary.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/FirebirdApi.h"
#include "db/FirebirdClient.h"
#include "db/FirebirdError.h"
#include "db/FirebirdHandle.h"
#include "db/StatementTransaction.h"

std::optional<std::string> clientLibraryProblem()
{
    try {
        fbapi::instance();
        return std::nullopt;
    } catch (const DbError& e) {
        std::string why = e.what();
        // rfind with position 0 matches the tag only at the very start, so the same text further
        // on in the message stays.
        if (why.rfind(kFirebirdTag, 0) == 0)
            why.erase(0, std::string(kFirebirdTag).size());
        return why;
    }
}

std::string clientLibraryDescription()
{
    const fbapi::Api& fb = fbapi::instance();
    const unsigned version = fb.util->getClientVersion();
    std::string file = clientLibraryFile(fb.library);
    // The major version sits above the low byte and the minor in it: 0x0300 gives "3.0". Without a
    // known path, the configured library name is shown.
    return (file.empty() ? firebirdClientLibrary() : file) + ", version " + std::to_string(version >> 8) + "." +
           std::to_string(version & 0xff);
}

void checkServerLogin(const std::string& server, const std::string& user, const std::string& password)
{
    auto& fb = fbapi::instance();
    fbapi::Status st;
    try {
        const fbapi::Disposable<Firebird::IXpbBuilder> spb(
            fb.util->getXpbBuilder(&st.wrapper, Firebird::IXpbBuilder::SPB_ATTACH, nullptr, 0));
        // Both always go in, so that ISC_USER/ISC_PASSWORD inherited by the
        // client never stand in for the login being checked.
        spb->insertString(&st.wrapper, isc_spb_user_name, user.c_str());
        spb->insertString(&st.wrapper, isc_spb_password, password.c_str());
        const std::string target = server + ":service_mgr";
        fbapi::Held<Firebird::IService> service(fb.provider->attachServiceManager(
            &st.wrapper, target.c_str(), spb->getBufferLength(&st.wrapper), spb->getBuffer(&st.wrapper)));
        // A successful detach uses up the service handle, so ended() may follow only once detach
        // has returned without throwing.
        service->detach(&st.wrapper);
        fbapi::ended(service);
    } catch (const Firebird::FbException& e) {
        throwFirebirdError(e.getStatus());
    }
}

void executeInOneTransaction(DbConnection& connection, const std::vector<std::string>& statements)
{
    Firebird::IAttachment* attachment = connection.attachment();
    fbapi::Status st;
    try {
        fbapi::Held<Firebird::ITransaction> transaction = startStatementTransaction(attachment, st);
        for (const auto& sql : statements)
            attachment->execute(&st.wrapper, transaction.get(), static_cast<unsigned>(sql.size()), sql.c_str(),
                                SQL_DIALECT_V6, nullptr, nullptr, nullptr, nullptr);
        // Reached only if every statement ran, since the status wrapper throws at the first
        // failure and skips the rest.
        transaction->commit(&st.wrapper);
        fbapi::ended(transaction);
    } catch (const Firebird::FbException& e) {
        DbError error = firebirdError(e.getStatus());
        // Unwinding has already destroyed the transaction, which was declared inside the try,
        // before the attachment it belongs to may be let go here.
        connection.dropIfLost(error);
        throw error;
    }
}
