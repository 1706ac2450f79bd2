/*
 * Keeps a list of named settings and at most one Firebird attachment built from them. Nothing is
 * attached until open() or attachment() asks for it; attach() then turns the settings into a
 * connect string and a parameter block. Changing a setting closes the attachment, so the next use
 * attaches with the new values.
 */
#include "db/DbConnection.h"

#include "db/ClientLibrary.h"
#include "db/DbError.h"
#include "db/FirebirdApi.h"
#include "db/FirebirdError.h"
#include "db/FirebirdHandle.h"
#include "platform/Environment.h"

#include <algorithm>
#include <cctype>

namespace {

// Compares without regard to case, so "port" finds "Port". The casts matter because tolower is
// undefined for negative char values.
bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

DbConnection::DbConnection() = default;

DbConnection::DbConnection(std::vector<DbSetting> settings) : settings_(std::move(settings)) {}

DbConnection::~DbConnection() { close(); }

// An unknown name and a setting left empty look the same to the caller: both give an empty string.
std::string DbConnection::setting(std::string_view name) const
{
    for (const auto& s : settings_)
        if (sameName(s.name, name))
            return s.value;
    return {};
}

void DbConnection::setSetting(std::string_view name, std::string value)
{
    // An open attachment was made with the old values; closing it keeps the attachment and the
    // settings from disagreeing.
    close();
    for (auto& s : settings_) {
        if (sameName(s.name, name)) {
            s.value = std::move(value);
            return;
        }
    }
    settings_.push_back({std::string(name), std::move(value)});
}

std::string DbConnection::connectString() const
{
    const std::string database = setting("Database");
    std::string protocol = setting("Protocol");
    std::transform(protocol.begin(), protocol.end(), protocol.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (protocol == "TCPIP" || protocol.empty()) {
        std::string server = setting("Server");
        if (server.empty())
            server = "127.0.0.1";
        const std::string port = setting("Port");
        return server + (port.empty() ? "" : "/" + port) + ":" + database;
    }
    // A bare path or alias, with no host in front; Server and Port are ignored.
    if (protocol == "LOCAL")
        return database;
    throw DbError(std::string(kDbTag) + "Protocollo non supportato: " + setting("Protocol"));
}

std::vector<unsigned char> DbConnection::buildDpb() const
{
    auto& fb = fbapi::instance();
    fbapi::Status st;
    try {
        const fbapi::Disposable<Firebird::IXpbBuilder> dpb(
            fb.util->getXpbBuilder(&st.wrapper, Firebird::IXpbBuilder::DPB, nullptr, 0));
        // Both values always go in, so that a variable inherited by the
        // client cannot stand in for a missing setting.
        dpb->insertString(&st.wrapper, isc_dpb_user_name, setting("User_Name").c_str());
        dpb->insertString(&st.wrapper, isc_dpb_password, setting("Password").c_str());
        dpb->insertString(&st.wrapper, isc_dpb_lc_ctype, "UTF8");
        if (clientFileNamesMarkedUtf8())
            dpb->insertTag(&st.wrapper, isc_dpb_utf8_filename);
        const unsigned char* buffer = dpb->getBuffer(&st.wrapper);
        // Copied out because the buffer belongs to the builder, which is disposed of on return.
        return std::vector<unsigned char>(buffer, buffer + dpb->getBufferLength(&st.wrapper));
    } catch (const Firebird::FbException& e) {
        throwFirebirdError(e.getStatus());
    }
}

void DbConnection::open()
{
    if (!attachment_)
        attach(false);
}

// Any open attachment is closed first, and on success the connection is left attached to the new
// database.
void DbConnection::createDatabase()
{
    close();
    attach(true);
}

void DbConnection::attach(bool create)
{
    auto& fb = fbapi::instance();
    const std::string target = connectString();
    const auto dpb = buildDpb();
    fbapi::Status st;
    try {
        const auto length = static_cast<unsigned>(dpb.size());
        attachment_.reset(create ? fb.provider->createDatabase(&st.wrapper, target.c_str(), length, dpb.data())
                                 : fb.provider->attachDatabase(&st.wrapper, target.c_str(), length, dpb.data()));
        // Counts successful attachments, created databases included; a failed attempt throws
        // before reaching it. A changed number therefore means that the attachment is a different
        // one.
        ++generation_;
    } catch (const Firebird::FbException& e) {
        throwFirebirdError(e.getStatus());
    }
}

void DbConnection::dropDatabase()
{
    // Firebird drops a database through an attachment to it, so one is made if needed. If the drop
    // fails, the attachment is kept.
    open();
    fbapi::Status st;
    try {
        attachment_->dropDatabase(&st.wrapper);
        fbapi::ended(attachment_);
    } catch (const Firebird::FbException& e) {
        throwFirebirdError(e.getStatus());
    }
}

void DbConnection::close()
{
    if (!attachment_)
        return;
    fbapi::Status st;
    // This wrapper records errors instead of throwing them. The destructor calls close(), and an
    // exception leaving it would end the program, so a failed detach is passed over in silence.
    Firebird::CheckStatusWrapper check(st.raw);
    attachment_->detach(&check);
    if (!(check.getState() & Firebird::IStatus::STATE_ERRORS))
        fbapi::ended(attachment_);
    attachment_.reset(); // a failed detach leaves the handle ours to release
}

// The pointer stays owned by this object: close(), setSetting(), createDatabase(), dropDatabase()
// or dropIfLost() can end it, so callers should ask again instead of keeping it.
Firebird::IAttachment* DbConnection::attachment()
{
    open();
    return attachment_.get();
}

// Other kinds of error, such as a failed statement, leave the attachment in place. After a drop,
// the next attachment() call connects afresh.
void DbConnection::dropIfLost(const DbError& error)
{
    const DbError::Kind kind = error.kind();
    if (attachment_ && (kind == DbError::Kind::ConnectionLost || kind == DbError::Kind::Unreachable)) {
        // The handle is useless; releasing it does not talk to the server.
        attachment_.reset();
    }
}

std::vector<DbSetting> stationDbSettings()
{
    // A variable that is set but empty counts as unset, so the user then falls back to SYSDBA.
    const std::string user = environmentVariable("ISC_USER").value_or("");
    return {
        {"Server", "127.0.0.1"},
        {"Database", ""},
        {"User_Name", user.empty() ? "SYSDBA" : user},
        {"Password", environmentVariable("ISC_PASSWORD").value_or("")},
        {"Protocol", "TCPIP"},
        {"Port", "3050"},
        {"DriverID", "FB"},
    };
}
